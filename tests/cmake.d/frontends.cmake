# The graph as a picture in real terminals under a virtual X server, each
# left to find out by itself that it shows pictures: xterm emulating a VT340
# (sixel) at a font whose cells give the picture scale 1 and one that gives
# scale 2, and with a bitmap font whose 6 x 13 cells are too small for the
# picture in 80 x 25 of them but not in a larger window; kitty (its own
# graphics, software OpenGL) and mlterm (sixel).
function(litvis_real_terminal_test name)
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frontends/real_terminal_pictures.sh $<TARGET_FILE:litvis>
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/disk ${ARGN})
  # Each has an X server of its own, but a terminal that draws in software
  # (kitty's OpenGL) beside four others starving for the cores is what
  # makes a start slow or a picture late: one at a time, beside the rest.
  set_tests_properties(${name}
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RESOURCE_LOCK litvis_real_terminal)
endfunction()
foreach(font_size 12 24)
  litvis_real_terminal_test(XtermPictures.GraphPictureEqualsTheScreenPictureAtFontSize${font_size}
    xterm ${font_size})
endforeach()
litvis_real_terminal_test(XtermPictures.GraphPictureEqualsTheScreenPictureWithSmallCellsInALargeWindow
  xterm 6x13 110 32)
litvis_real_terminal_test(KittyPictures.GraphPictureEqualsTheScreenPicture kitty 12)
litvis_real_terminal_test(MltermPictures.GraphPictureEqualsTheScreenPicture mlterm 16)
