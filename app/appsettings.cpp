/*
 * Gives the platform layer the program's file names, and hands the scale setting to
 * ScaleFromSources with the names PLIM_SCALE and GDK_SCALE in order of rank.
 */
#include "app/appsettings.h"

#include "platform/files/inifile.h"

const TAppFileNames& PlimFileNames()
{
    static const TAppFileNames names{"PLIM.INI", "Cuckoo.wav", PlimName};
    return names;
}

int ChooseScale(const std::string& setting, const TScaleSources& sources)
{
    return ScaleFromSources(setting, {"PLIM_SCALE", "GDK_SCALE"}, sources);
}

int ReadScale(const std::string& settingsFile, const TScaleSources& sources)
{
    return ChooseScale(TIniFile(settingsFile).ReadString("Display", "Scale", ""), sources);
}
