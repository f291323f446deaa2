# Run by CPack on its staging tree before it builds the package: puts the
# programs and documents in the shape Debian keeps them.
# - The programs, already stripped, also lose their .comment and .note
#   sections (the compilers' version strings), as Debian's own packages do.
# - Every manual page compressed with gzip -9n (no name or time stamp inside,
#   so the package is the same from one build to the next).
# - lintian's overrides for the package, for what it reports that is meant.
# - usr/share/doc/<package>/changelog.Debian.gz, made from the changelog at
#   the top of the source tree: one entry for each version, newest first,
#   each item of a version as one item of its entry, signed by the package's
#   maintainer on the version's date.
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(gzip_9n file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${file} failed")
  endif()
endfunction()

file(GLOB programs "${staging}/bin/*" "${staging}/libexec/${CPACK_PACKAGE_NAME}/*/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_DIZSCRUB_OBJCOPY}" --remove-section=.comment
                          --remove-section=.note "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy of ${program} failed")
  endif()
endforeach()

set(overrides "${staging}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${staging}/share/lintian/overrides")
file(COPY_FILE "${CPACK_DIZSCRUB_LINTIAN_OVERRIDES}" "${overrides}")
file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE pages "${staging}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_9n("${page}")
endforeach()

# The changelog: "## VERSION (YYYY-MM-DD)" opens a version, "- " an item,
# an indented line goes on with the item; anything else is left out.
file(STRINGS "${CPACK_DIZSCRUB_CHANGELOG}" lines ENCODING UTF-8)
set(out "")
set(open_version "")
macro(close_version)
  if(open_version)
    execute_process(COMMAND date -u -R -d "${open_date}" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "changelog: ${open_version} has a date date(1) cannot read: ${open_date}")
    endif()
    string(APPEND out "\n -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    close_version()
    set(open_version "${CMAKE_MATCH_1}")
    set(open_date "${CMAKE_MATCH_2}")
    string(APPEND out "${CPACK_PACKAGE_NAME} (${open_version}-${CPACK_DEBIAN_PACKAGE_RELEASE})"
           " unstable; urgency=medium\n\n")
  elseif(open_version AND line MATCHES "^- (.*)$")
    string(APPEND out "  * ${CMAKE_MATCH_1}\n")
  elseif(open_version AND line MATCHES "^  +(.*)$")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "changelog: a version heading must read '## VERSION (YYYY-MM-DD)': ${line}")
  endif()
endforeach()
close_version()
if(NOT out MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}-")
  message(FATAL_ERROR "changelog: the newest version is not ${CPACK_PACKAGE_VERSION}")
endif()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
set(doc "${staging}/share/doc/${CPACK_PACKAGE_NAME}")
file(WRITE "${doc}/changelog.Debian" "${out}")
file(CHMOD "${doc}/changelog.Debian" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_9n("${doc}/changelog.Debian")
