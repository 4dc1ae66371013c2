# Checks of the build settings, run when the project is configured so that a
# wrong value stops the build with a message naming the setting, instead of
# building a shell that cannot reach its own application.

# True in OUT when HOST is DOMAIN itself or one of its subdomains.
function(zv_host_in_domain host domain out)
  set(result FALSE)
  if(host STREQUAL domain)
    set(result TRUE)
  else()
    string(LENGTH "${host}" host_len)
    string(LENGTH ".${domain}" suffix_len)
    if(host_len GREATER suffix_len)
      math(EXPR start "${host_len} - ${suffix_len}")
      string(SUBSTRING "${host}" ${start} ${suffix_len} tail)
      if(tail STREQUAL ".${domain}")
        set(result TRUE)
      endif()
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A host name as the URL parser writes it: lower-case labels of letters,
# digits and hyphens, separated by single dots.
function(zv_is_host_name text out)
  if(text MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# HOSTED_ORIGIN must be "https://<host>/" with <host> equal to PRODUCT_DOMAIN
# or under it: no port, user, query or fragment, and a root path. A flavour
# other than release may instead use "http://localhost[:<port>]/" (a demo
# served from this machine); then PRODUCT_DOMAIN must be "localhost".
function(zv_check_hosted_origin origin domain flavour)
  zv_is_host_name("${domain}" domain_ok)
  if(NOT domain_ok)
    message(FATAL_ERROR "PRODUCT_DOMAIN \"${domain}\" must be a lower-case domain name")
  endif()
  if(origin MATCHES "^https://([^/?#]*)/$")
    set(host "${CMAKE_MATCH_1}")
    zv_is_host_name("${host}" host_ok)
    if(NOT host_ok)
      message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\" must name a lower-case host "
                          "without user or port, as https://app.example.com/")
    endif()
  elseif(origin MATCHES "^http://localhost(:([0-9]+))?/$")
    set(host "localhost")
    set(port "${CMAKE_MATCH_2}")
    if(flavour STREQUAL "release")
      message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\" must use https in the release "
                          "flavour; plain http is for localhost in other flavours only")
    endif()
    if(NOT port STREQUAL "")
      if(port MATCHES "^0" OR port GREATER 65535)
        message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\" has no valid port")
      endif()
    endif()
  elseif(origin MATCHES "^http://")
    message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\" must use https; plain http is "
                        "allowed only for localhost, outside the release flavour")
  else()
    message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\" must be an https origin with root "
                        "path, as https://app.example.com/")
  endif()
  zv_host_in_domain("${host}" "${domain}" inside)
  if(NOT inside)
    message(FATAL_ERROR "HOSTED_ORIGIN \"${origin}\": its host must be PRODUCT_DOMAIN "
                        "\"${domain}\" or a subdomain of it")
  endif()
endfunction()
