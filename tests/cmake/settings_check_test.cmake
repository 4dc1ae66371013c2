# Runs the build-setting checks on a table of values, each in a CMake process
# of its own (a failed check stops the process that runs it), and compares the
# outcome and the message with what the table expects.
#
#   cmake -DZV_SOURCE_DIR=<checkout> -P settings_check_test.cmake

cmake_minimum_required(VERSION 3.25)

if(DEFINED CASE_ORIGIN)
  # One case: the child process.
  include(${ZV_SOURCE_DIR}/cmake/check_settings.cmake)
  zv_check_hosted_origin("${CASE_ORIGIN}" "${CASE_DOMAIN}" "${CASE_FLAVOUR}")
  return()
endif()

set(failures 0)
# origin | domain | flavour | expected: "ok" or a regular expression the error must match
set(cases
  "https://app.zarvio.com/|zarvio.com|release|ok"
  "https://zarvio.com/|zarvio.com|release|ok"
  "https://a.b.zarvio.com/|zarvio.com|release|ok"
  "http://localhost:8080/|localhost|demo|ok"
  "http://localhost/|localhost|e2e|ok"
  "http://localhost:8080/|localhost|release|HOSTED_ORIGIN .* must use https in the release"
  "http://app.zarvio.com/|zarvio.com|demo|HOSTED_ORIGIN .* must use https"
  "http://localhost.zarvio.com/|zarvio.com|demo|HOSTED_ORIGIN .* must use https"
  "https://app.zarvio.com/app|zarvio.com|release|HOSTED_ORIGIN .* root"
  "https://app.zarvio.com|zarvio.com|release|HOSTED_ORIGIN .* root"
  "https://app.zarvio.com/?x=1|zarvio.com|release|HOSTED_ORIGIN .* root"
  "https://app.zarvio.com/#top|zarvio.com|release|HOSTED_ORIGIN .* root"
  "ftp://app.zarvio.com/|zarvio.com|release|HOSTED_ORIGIN .* https origin"
  "https://app.zarvio.com:8443/|zarvio.com|release|HOSTED_ORIGIN .* without user or port"
  "https://user@app.zarvio.com/|zarvio.com|release|HOSTED_ORIGIN .* without user or port"
  "https://App.Zarvio.com/|zarvio.com|release|HOSTED_ORIGIN .* lower-case host"
  "https://evilzarvio.com/|zarvio.com|release|HOSTED_ORIGIN .* PRODUCT_DOMAIN"
  "https://zarvio.com.evil.net/|zarvio.com|release|HOSTED_ORIGIN .* PRODUCT_DOMAIN"
  "https://app.zarvio.com/|other.com|release|HOSTED_ORIGIN .* PRODUCT_DOMAIN"
  "http://localhost:8080/|zarvio.com|demo|HOSTED_ORIGIN .* PRODUCT_DOMAIN"
  "http://localhost:99999/|localhost|demo|HOSTED_ORIGIN .* port"
  "https://app.zarvio.com/|Zarvio.com|release|PRODUCT_DOMAIN .* lower-case"
  "https://app.zarvio.com/||release|PRODUCT_DOMAIN"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 origin)
  list(GET fields 1 domain)
  list(GET fields 2 flavour)
  list(GET fields 3 expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DZV_SOURCE_DIR=${ZV_SOURCE_DIR} -DCASE_ORIGIN=${origin}
            -DCASE_DOMAIN=${domain} -DCASE_FLAVOUR=${flavour} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expected STREQUAL "ok")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${origin} (${domain}, ${flavour}) was refused: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "${origin} (${domain}, ${flavour}) was accepted")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "${expected}")
    message(SEND_ERROR "${origin} (${domain}, ${flavour}): message \"${err}\" does not match "
                       "\"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} build-setting cases failed")
endif()
message(STATUS "all build-setting cases passed")
