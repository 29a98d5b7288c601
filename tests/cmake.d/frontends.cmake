# The graph as a picture in a real sixel terminal (xterm under Xvfb), at a
# font whose cells give the picture scale 1 and one that gives scale 2.
foreach(font_size 12 24)
  add_test(NAME XtermPictures.GraphPictureEqualsTheScreenPictureAtFontSize${font_size}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frontends/xterm_pictures.sh $<TARGET_FILE:litvis>
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/disk ${font_size})
  set_tests_properties(XtermPictures.GraphPictureEqualsTheScreenPictureAtFontSize${font_size}
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
