# The LED controls painted by FLTK on a private X server, checked pixel by pixel.
find_package(GTest REQUIRED)
add_executable(led_paint_test ${CMAKE_CURRENT_LIST_DIR}/led_paint_test.cpp)
target_include_directories(led_paint_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(led_paint_test PRIVATE led plim_platform GTest::gtest GTest::gtest_main)
add_test(NAME led_paint
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh $<TARGET_FILE:led_paint_test>)
set_tests_properties(led_paint PROPERTIES TIMEOUT 60 LABELS integration)
