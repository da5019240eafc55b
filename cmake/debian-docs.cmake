# The man page, the copyright file, the changelog and the README, installed
# where and as Debian's policy wants them: the copyright file in Debian's
# machine-readable format, made from LICENSE; the man page, the changelog and
# the README compressed with gzip -9n (no name or time stamp, so every build
# gives the same bytes). Without gzip they are installed as they are. The
# README is there because the man page sends its reader to it.

file(READ ${PROJECT_SOURCE_DIR}/LICENSE trovek_license)
if(NOT trovek_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) <year> <holder>\" followed by the licence text")
endif()
set(trovek_copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" trovek_license_text)
# A licence text in a Debian control paragraph: every line indented by one
# space, and an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" trovek_license_text "${trovek_license_text}")
string(REPLACE "\n" "\n " trovek_license_text " ${trovek_license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${trovek_copyright_holder}
License: Expat
${trovek_license_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(TROVEK_GZIP gzip)
function(trovek_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  if(NOT TROVEK_GZIP)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${name}
    COMMAND ${TROVEK_GZIP} -9nf ${name}
    DEPENDS ${source}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  add_custom_target(compress_${name} ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.gz DESTINATION ${destination})
endfunction()
# The man page names the version, which it takes from the changelog as
# everything else does.
configure_file(${PROJECT_SOURCE_DIR}/doc/trovek.1 ${PROJECT_BINARY_DIR}/man/trovek.1 @ONLY)
trovek_install_compressed(${PROJECT_BINARY_DIR}/man/trovek.1 ${CMAKE_INSTALL_MANDIR}/man1)
trovek_install_compressed(${PROJECT_SOURCE_DIR}/doc/changelog ${CMAKE_INSTALL_DOCDIR})
trovek_install_compressed(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR})
