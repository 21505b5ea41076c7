# Runs inside cmake --install (and CPack's install): writes tarnolex-weekly
# and the man pages with @BINDIR@ and @DOCDIR@ replaced by the full paths
# under the prefix of this install, compresses the man pages and the
# changelog, and installs them. Set by the caller: tarnolex_source,
# tarnolex_changelog, tarnolex_stage and the bin, man and doc directories
# (relative to the prefix, or absolute).

# The full path of an install directory.
function(tarnolex_fullpath out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

tarnolex_fullpath(bindir "${tarnolex_bindir}")
tarnolex_fullpath(mandir "${tarnolex_mandir}")
tarnolex_fullpath(docdir "${tarnolex_docdir}")

# A staging directory of this install's own: two installs to different
# prefixes at the same time do not share their files.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(stage "${tarnolex_stage}/${key}")
file(MAKE_DIRECTORY "${stage}")

# Copies a source file to the stage with the two placeholders filled in.
function(tarnolex_fill from to)
  file(READ "${tarnolex_source}/${from}" text)
  string(REPLACE "@BINDIR@" "${bindir}" text "${text}")
  string(REPLACE "@DOCDIR@" "${docdir}" text "${text}")
  file(WRITE "${stage}/${to}" "${text}")
endfunction()

# Compresses a file into the stage (gzip -9n: no name, no time stamp).
function(tarnolex_gzip from to)
  file(REMOVE "${stage}/${to}")
  execute_process(COMMAND gzip -9 -n -c INPUT_FILE "${from}" OUTPUT_FILE "${stage}/${to}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${from}: ${status}")
  endif()
endfunction()

tarnolex_fill(src/tarnolex-weekly.sh tarnolex-weekly)
foreach(page tarnolex.1 tarnolex-weekly.1)
  tarnolex_fill(${page} ${page})
  tarnolex_gzip("${stage}/${page}" ${page}.gz)
endforeach()
tarnolex_gzip("${tarnolex_changelog}" changelog.gz)

file(INSTALL DESTINATION "${bindir}" TYPE PROGRAM FILES "${stage}/tarnolex-weekly")
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE
     FILES "${stage}/tarnolex.1.gz" "${stage}/tarnolex-weekly.1.gz")
file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${stage}/changelog.gz")
