# Every .xls of the public corpus must read without crash, hang or sanitizer
# report; failures with a message are listed, grouped by message.
add_test(NAME xls_corpus
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/xls_corpus_check.sh ${PC_EXE_COMMAND}
          ${PC_CORPUS_DIR}/xls)
set_tests_properties(xls_corpus PROPERTIES TIMEOUT 900)
