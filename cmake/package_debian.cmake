# Run by CPack on the staged install, before it is packed: what a Debian
# package holds beyond `make install`: compressed manual pages, and the
# copyright file and changelog in the package's documentation folder.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB pages "${usr}/share/man/man1/*.1")
foreach(page ${pages})
  # -n: no name or time stamp inside, so the same page packs the same.
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_PRISMEL_DEBIAN_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(READ "${CPACK_PRISMEL_DEBIAN_DIR}/changelog.in" changelog)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
string(REPLACE [[@VERSION@]] "${CPACK_PACKAGE_VERSION}" changelog "${changelog}")
string(REPLACE [[@MAINTAINER@]] "${CPACK_PACKAGE_CONTACT}" changelog "${changelog}")
string(REPLACE [[@DATE@]] "${date}" changelog "${changelog}")
file(WRITE "${doc}/changelog" "${changelog}")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress ${doc}/changelog")
endif()
