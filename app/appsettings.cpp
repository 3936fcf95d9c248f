/*
 * Supplies the platform layer with Plim's file names and its order of scale sources.
 */
#include "app/appsettings.h"

const TAppFileNames& PlimFileNames()
{
    static const TAppFileNames names{"PLIM.INI", "Cuckoo.wav", PlimName};
    return names;
}

int ChooseScale(const std::string& setting, const TScaleSources& sources)
{
    return ScaleFromSources(setting, {"PLIM_SCALE", "GDK_SCALE"}, sources);
}
