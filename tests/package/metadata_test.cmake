# The metadata agrees with the tree: the version the project builds is the newest release of
# the AppStream metainfo, the newest entry of the package changelog and the footer of every
# manual page; every screenshot the metainfo shows is one of docs/screenshots.
# Run with -DVERSION=... -DSOURCE=<source folder>.
set(failures "")

file(READ "${SOURCE}/packaging/org.ostrel.Pelliton.metainfo.xml" metainfo)
string(REGEX MATCH "<release [^>]*version=\"([^\"]*)\"" _ "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND failures "metainfo's newest release is '${CMAKE_MATCH_1}'\n")
endif()

string(REGEX MATCHALL "<image[^>]*>[^<]*/docs/screenshots/[^<]*</image>" images "${metainfo}")
string(REGEX MATCHALL "<image[^>]*>" all_images "${metainfo}")
list(LENGTH images shown)
list(LENGTH all_images listed)
if(shown EQUAL 0 OR NOT shown EQUAL listed)
  string(APPEND failures "${listed} screenshots, ${shown} of them from docs/screenshots\n")
endif()
foreach(image ${images})
  string(REGEX REPLACE ".*/docs/screenshots/([^<]*)</image>" "\\1" name "${image}")
  if(NOT EXISTS "${SOURCE}/docs/screenshots/${name}")
    string(APPEND failures "screenshot ${name} is not in docs/screenshots\n")
  endif()
endforeach()

file(STRINGS "${SOURCE}/packaging/debian/changelog" first LIMIT_COUNT 1)
string(REGEX MATCH "^pelliton \\(([^)]*)\\)" _ "${first}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND failures "the changelog's newest entry is '${CMAKE_MATCH_1}'\n")
endif()

file(GLOB pages "${SOURCE}/docs/man/*.[18]")
if(NOT pages)
  string(APPEND failures "no manual pages in docs/man\n")
endif()
foreach(page ${pages})
  file(STRINGS "${page}" th REGEX "^\\.TH ")
  if(NOT th MATCHES "\"Pelliton ${VERSION}\"")
    string(APPEND failures "${page}: ${th}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Not version ${VERSION}:\n${failures}")
endif()
message(STATUS "metainfo, changelog and manual pages state ${VERSION}; ${shown} screenshots")
