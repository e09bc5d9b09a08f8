// Which instruction set the kernels use. They pick the best the processor has; tests
// force each level in turn to hold every form to the same results.
#pragma once

enum class KernelIsa { Scalar = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3 };

KernelIsa BestKernelIsa();
KernelIsa CurrentKernelIsa();
// Clamped to what the processor supports.
void ForceKernelIsa(KernelIsa isa);
