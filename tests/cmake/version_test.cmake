# Checks the release version's rules on a table: which texts are semantic
# versions, and the Debian version each becomes, which dpkg must accept and
# order as the shell orders the releases.
#
#   cmake -DZV_SOURCE_DIR=<checkout> -P version_test.cmake

cmake_minimum_required(VERSION 3.25)
include(${ZV_SOURCE_DIR}/cmake/version.cmake)

if(DEFINED CASE_VERSION)
  # One refused case: the child process, which the check stops.
  zv_check_version("${CASE_VERSION}")
  return()
endif()

set(failures 0)
# version | Debian version
set(accepted
  "0.5.0|0.5.0"
  "1.4.0-rc.1|1.4.0~rc.1"
  "1.4.0+2|1.4.0+2"
  "1.4.0-rc.1+build.7|1.4.0~rc.1+build.7"
  "1.4.0-x-y.2|1.4.0~x.y.2"
  "1.4.0+exp-sha.5114f85|1.4.0+exp.sha.5114f85"
  "10.20.30-alpha.BETA|10.20.30~alpha.BETA"
)
foreach(case IN LISTS accepted)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 version)
  list(GET fields 1 expected)
  if(NOT version MATCHES "${ZV_SEMVER_REGEX}")
    message(SEND_ERROR "${version} was refused")
    math(EXPR failures "${failures} + 1")
  endif()
  zv_debian_version("${version}" debian)
  if(NOT debian STREQUAL expected)
    message(SEND_ERROR "${version} became the Debian version ${debian}, not ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
  execute_process(COMMAND dpkg --validate-version "${debian}" RESULT_VARIABLE status
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "dpkg refuses ${debian} (from ${version}): ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Each version sorts before the next one, for the shell and for dpkg alike.
set(ascending 1.4.0-alpha 1.4.0-alpha.1 1.4.0-beta 1.4.0-rc.1 1.4.0-rc.2 1.4.0 1.4.0+1 1.4.0+2
              1.4.1-rc.1 1.4.1)
set(previous "")
foreach(version IN LISTS ascending)
  zv_debian_version("${version}" debian)
  if(previous)
    execute_process(COMMAND dpkg --compare-versions "${previous}" lt "${debian}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "dpkg does not sort ${previous} before ${debian}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(previous "${debian}")
endforeach()

set(refused "" "1.4" "1.4.0.1" "v1.4.0" "01.4.0" "1.4.0-" "1.4.0-rc..1" "1.4.0-01" "1.4.0+"
            "1.4.0+a..b" "1.4.0-rc_1")
foreach(version IN LISTS refused)
  execute_process(COMMAND ${CMAKE_COMMAND} -DZV_SOURCE_DIR=${ZV_SOURCE_DIR}
                          "-DCASE_VERSION=${version}" -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(status EQUAL 0)
    message(SEND_ERROR "\"${version}\" was accepted")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "ZV_VERSION .* is not a semantic version")
    message(SEND_ERROR "\"${version}\": message \"${err}\" does not say why")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} version cases failed")
endif()
message(STATUS "all version cases passed")
