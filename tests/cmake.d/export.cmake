# The files of litvis export, read by standard tools (python3's csv, json
# and xml modules; pdftotext for the PDF, skipped when it is missing).
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3)
  foreach(kind csv svg pdf)
    add_test(NAME ExportFiles.ReadByStandardTools.${kind}
      COMMAND ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/export/check_export_files.py
        $<TARGET_FILE:litvis> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/disk ${kind})
    set_tests_properties(ExportFiles.ReadByStandardTools.${kind} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
