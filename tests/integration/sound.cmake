# The real media player, playing into ALSA's file sink.
add_executable(sound_tests ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp)
target_include_directories(sound_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The test writes its own wave files and resets ALSA's configuration, so it
# links both libraries itself; the player loads them on its own.
target_link_libraries(sound_tests PRIVATE plim_platform PkgConfig::SNDFILE PkgConfig::ALSA
  GTest::gtest GTest::gtest_main)
target_compile_definitions(sound_tests PRIVATE
  PLIM_ALSA_SINK_CONF="${CMAKE_SOURCE_DIR}/tests/tools/alsa-file-sink.conf"
  PLIM_ALSA_PIPE_CONF="${CMAKE_SOURCE_DIR}/tests/tools/alsa-pipe-sink.conf"
  PLIM_CUCKOO_WAV="${CMAKE_SOURCE_DIR}/app/sounds/Cuckoo.wav")
gtest_discover_tests(sound_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 60)
