#include "platform/sound/alsamediaplayer.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

// The sound libraries cost an idle gadget a megabyte; they must wait for the
// first chime. (Each test runs in a process of its own.)
TEST(AlsaMediaPlayerTest, SoundLibrariesWaitForTheFirstOpen)
{
    TAlsaMediaPlayer player;
    player.SetFileName("/nonexistent/Cuckoo.wav");
    player.SetWait(true);
    player.Close();
    const std::string maps = Slurp("/proc/self/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libsndfile"), std::string::npos);
    EXPECT_EQ(maps.find("libasound"), std::string::npos);
}
