// The script built-ins of the user settings: getters and setters, the voice dialog's
// names and labels, the font selection and the font and tabbed dialogs.
#pragma once

bool RegisterSettingsBuiltins();
