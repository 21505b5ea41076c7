# Runs inside cmake --install (and CPack's install): writes the man pages with
# @BINDIR@ and @DOCDIR@ replaced by the full paths under the prefix of this
# install, quoted as the text of a man page, compresses the man pages and the
# changelog, and installs them; the same for the systemd units, the path
# quoted as a unit's command line.
# Set by the caller: tarnolex_source, tarnolex_changelog, tarnolex_stage and
# the bin, man and doc directories (relative to the prefix, or absolute);
# tarnolex_unitdir, the units' directory, empty for none.

# The full path of an install directory; a relative prefix is taken from the
# directory the install runs in, where the files go.
function(tarnolex_fullpath out dir)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  get_filename_component(dir "${dir}" ABSOLUTE)
  if(dir MATCHES "\n")
    message(FATAL_ERROR "an install path cannot hold a line break: ${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

tarnolex_fullpath(bindir "${tarnolex_bindir}")
tarnolex_fullpath(mandir "${tarnolex_mandir}")
tarnolex_fullpath(docdir "${tarnolex_docdir}")

# A path as the text of a man page: backslashes as \e, hyphens as \-, quotes
# by name, blanks unpaddable (a macro keeps the path as one argument). Being
# absolute, it never begins with a control character.
function(tarnolex_roffquote out path)
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  string(REPLACE "\"" "\\(dq" path "${path}")
  string(REPLACE "'" "\\(aq" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A staging directory of this install's own: two installs to different
# prefixes at the same time do not share their files.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(stage "${tarnolex_stage}/${key}")
file(MAKE_DIRECTORY "${stage}")

# Copies a man page to the stage with the two placeholders filled in.
function(tarnolex_fill from to)
  file(READ "${tarnolex_source}/${from}" text)
  tarnolex_roffquote(bin "${bindir}")
  tarnolex_roffquote(doc "${docdir}")
  string(REPLACE "@BINDIR@" "${bin}" text "${text}")
  string(REPLACE "@DOCDIR@" "${doc}" text "${text}")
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

# A path as the program of a unit's command line: '%' doubled (no
# specifier), and in double quotes with '\\' and '"' escaped when it holds a
# blank or one of them. systemd refuses to start a program whose path holds
# a quote or a backslash: the install says so and goes on.
function(tarnolex_unitquote out path)
  if(path MATCHES "[\"'\\\\]")
    message(WARNING "systemd cannot start the runner from this path (a quote or a backslash): ${path}")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  if(path MATCHES "[ \t\"'\\\\]")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    set(path "\"${path}\"")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Installs the systemd units with the runner's full path filled in.
function(tarnolex_units)
  tarnolex_fullpath(unitdir "${tarnolex_unitdir}")
  tarnolex_unitquote(bin "${bindir}/tarnolex-weekly")
  foreach(unit tarnolex-weekly@.service tarnolex-weekly@.timer)
    file(READ "${tarnolex_source}/systemd/${unit}" text)
    string(REPLACE "@BINDIR@/tarnolex-weekly" "${bin}" text "${text}")
    file(WRITE "${stage}/${unit}" "${text}")
  endforeach()
  file(INSTALL DESTINATION "${unitdir}" TYPE FILE
       FILES "${stage}/tarnolex-weekly@.service" "${stage}/tarnolex-weekly@.timer")
endfunction()

foreach(page tarnolex.1 tarnolex-weekly.1)
  tarnolex_fill(${page} ${page})
  tarnolex_gzip("${stage}/${page}" ${page}.gz)
endforeach()
tarnolex_gzip("${tarnolex_changelog}" changelog.gz)

file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE
     FILES "${stage}/tarnolex.1.gz" "${stage}/tarnolex-weekly.1.gz")
file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${stage}/changelog.gz")
if(tarnolex_unitdir)
  tarnolex_units()
endif()
