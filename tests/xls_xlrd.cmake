# Sheet 0 of every .xls of the public corpus, as `dump` shows it, must agree
# cell by cell with python3-xlrd; the script lists the files known to differ.
if(EXISTS /usr/bin/python3)
  add_test(NAME xls_xlrd_compare
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/xls_xlrd_compare.py $<TARGET_FILE:personnel-checker>
            ${CMAKE_SOURCE_DIR}/../shared/corpus/xls)
  set_tests_properties(xls_xlrd_compare PROPERTIES TIMEOUT 1200)
endif()
