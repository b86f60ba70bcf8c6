# Sheet 0 of every .xls of the public corpus, as dump shows it, must agree
# cell by cell with python3-xlrd, except for the files listed with a reason.
add_test(NAME xls_xlrd_compare
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/xls_xlrd_compare.py ${PC_EXE_COMMAND}
          ${PC_CORPUS_DIR}/xls ${CMAKE_SOURCE_DIR}/tests/data/xlrd_known_differences.tsv)
set_tests_properties(xls_xlrd_compare PROPERTIES TIMEOUT 1200)
