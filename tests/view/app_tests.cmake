# The end-to-end viewer tests run the real flexon-view program on a private X server and read its window.
if(TARGET flexon_view_tests AND TARGET flexon-view)
  find_package(X11 REQUIRED)
  target_link_libraries(flexon_view_tests PRIVATE X11::X11)
  target_compile_definitions(flexon_view_tests PRIVATE
    FLEXON_VIEW_BIN="$<TARGET_FILE:flexon-view>"
    FLEXON_FONTS_DIR="${PROJECT_SOURCE_DIR}/fonts")
  add_dependencies(flexon_view_tests flexon-view)
endif()
