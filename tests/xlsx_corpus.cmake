# Sheet 0 of every .xlsx corpus workbook through `dump`, compared with
# python3-openpyxl; tests/xlsx_known_differences.txt lists the files that
# still differ and why.
if(EXISTS /usr/bin/python3 AND EXISTS ${PC_CORPUS_DIR}/xlsx)
  add_test(NAME xlsx_corpus_vs_openpyxl
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/compare_xlsx.py
                   --exe ${PC_EXE_COMMAND}
                   --known ${CMAKE_SOURCE_DIR}/tests/xlsx_known_differences.txt
                   ${PC_CORPUS_DIR}/xlsx)
  set_tests_properties(xlsx_corpus_vs_openpyxl PROPERTIES TIMEOUT 3600)
endif()
