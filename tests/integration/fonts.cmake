# Fonts given back and loaded again, in the program's own build of FLTK, on
# a private X server.
find_package(GTest REQUIRED)
add_executable(font_release_test ${CMAKE_CURRENT_LIST_DIR}/font_release_test.cpp)
target_include_directories(font_release_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(font_release_test PRIVATE plim_platform GTest::gtest GTest::gtest_main)
add_test(NAME font_release
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh $<TARGET_FILE:font_release_test>)
# Without malloc's per-thread cache, the heap in use counts only live blocks.
set_tests_properties(font_release PROPERTIES TIMEOUT 60 LABELS integration
                     ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.tcache_count=0")
