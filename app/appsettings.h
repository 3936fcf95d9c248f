#pragma once
#include "platform/files/appfiles.h"
#include "platform/x11/displayscale.h"

#include <string>

// What makes the platform layer's services Plim's, handed to them: the
// program's name, the names of its files, and its rule for the scale.

// In messages on standard error ("plim: ...") and as the windows' class.
constexpr const char* PlimName = "plim";

// PLIM.INI and Cuckoo.wav, beside the program or, installed, in
// ~/.config/plim/ and PREFIX/share/plim/.
const TAppFileNames& PlimFileNames();

// The scale, in this order: the [Display] Scale setting, PLIM_SCALE,
// GDK_SCALE, then the X resources (see ScaleFromSources).
int ChooseScale(const std::string& setting, const TScaleSources& sources);
