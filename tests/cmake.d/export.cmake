# The files of litvis export, read by standard tools (python3's csv, json
# and xml modules; pdftotext for the PDF, skipped when it is missing).
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3)
  foreach(kind csv svg pdf)
    litvis_tool_test(ExportFiles.ReadByStandardTools.${kind}
      ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/export/check_export_files.py
        $<TARGET_FILE:litvis> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/disk ${kind})
  endforeach()
else()
  litvis_missing_tool_test(ExportFiles.ReadByStandardTools "there is no python3")
endif()

# The spectral library and the wide CSV, read by Spectral Python (Debian's
# python3-spectral, installed for the system's python3) and Python's csv.
find_program(LITVIS_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LITVIS_SYSTEM_PYTHON3)
  set(LITVIS_SYSTEM_PYTHON3 ${LITVIS_PYTHON3})
endif()
if(LITVIS_SYSTEM_PYTHON3)
  litvis_tool_test(ExportFiles.SpectralLibraryReadBySpectralPython
    ${LITVIS_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/export/check_library_files.py
      $<TARGET_FILE:litvis>)

  # Every export's JSON against the schema in docs/, with python3-jsonschema.
  set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  litvis_tool_test(ExportFiles.JsonFollowsTheSchema
    ${LITVIS_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/export/check_export_schema.py
      $<TARGET_FILE:litvis> ${CMAKE_SOURCE_DIR}/docs/export-entry.schema.json
      --library ${fixtures}/sources
      ${CMAKE_SOURCE_DIR}/data/control ${CMAKE_SOURCE_DIR}/data/data
      ${fixtures}/disk ${fixtures}/disk
      ${fixtures}/export/disk ${fixtures}/export/disk
      ${fixtures}/graph/disk ${fixtures}/graph/disk)
else()
  litvis_missing_tool_test(ExportFiles.SpectralLibraryReadBySpectralPython "there is no python3")
  litvis_missing_tool_test(ExportFiles.JsonFollowsTheSchema "there is no python3")
endif()
