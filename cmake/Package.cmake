# The Debian package, wxhost_<version>_amd64.deb (`make package`, CPack's DEB generator):
#
#   /usr/bin/wxhost                      -> ../lib/wxhost/wxhost
#   /usr/lib/wxhost/wxhost, wxmodule.so  the server and the module, side by side: wxhost loads the
#                                        module beside it by default, wherever it is started from
#   /usr/lib/wxhost/app.cfg              -> /etc/wxhost/app.cfg: the module reads app.cfg beside
#                                        itself, the operator edits it in /etc
#   /etc/wxhost/app.cfg                  made by postinst (mode 0640, root:wxhost, a random token)
#                                        when there is none; not a conffile, as it holds a secret
#                                        made on the machine
#   /usr/lib/wxhost/wwwroot              -> /var/lib/wxhost/wwwroot: the document folder, which the
#                                        module looks for beside itself; the link may be passed,
#                                        as the folder's own path is where the operator put it,
#                                        while no name inside it may be a link
#   /var/lib/wxhost/wwwroot              made by postinst (mode 0755, root:root) when there is
#                                        none: the operator's files (the domain's verification
#                                        file, certbot's challenges), kept on remove, removed on
#                                        purge
#   /usr/share/wxhost/app.cfg.example    the template postinst starts from
#   /lib/systemd/system/wxhost.service, wxhost@.service   (deploy/systemd, as shipped)
#   /usr/share/doc/wxhost/examples/nginx/wxmodule.conf    (deploy/nginx, as shipped)
#   /usr/share/man/man1/wxhost.1.gz      wxhost --help, through help2man
#   /usr/share/man/man5/wxhost-app.cfg.5.gz
#
# The declared dependencies are computed by dpkg-shlibdeps from the libraries the two files link.
# Nothing is started or enabled by the package.
set(WX_PACKAGE_LIBDIR lib/wxhost)
set(WX_PACKAGE_SOURCES ${CMAKE_SOURCE_DIR}/deploy/debian)
set(WX_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)

install(TARGETS wxhost RUNTIME DESTINATION ${WX_PACKAGE_LIBDIR})
install(TARGETS wxmodule LIBRARY DESTINATION ${WX_PACKAGE_LIBDIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${WX_PACKAGE_LIBDIR}/wxhost \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/wxhost\" SYMBOLIC)
  file(CREATE_LINK /etc/wxhost/app.cfg \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WX_PACKAGE_LIBDIR}/app.cfg\" SYMBOLIC)
  file(CREATE_LINK /var/lib/wxhost/wwwroot \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WX_PACKAGE_LIBDIR}/wwwroot\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/app.cfg.example DESTINATION share/wxhost)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/systemd/wxhost.service ${CMAKE_SOURCE_DIR}/deploy/systemd/wxhost@.service
        DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/nginx/wxmodule.conf DESTINATION share/doc/wxhost/examples/nginx)
install(FILES ${WX_PACKAGE_SOURCES}/copyright DESTINATION share/doc/wxhost)

# Made at build time: the man pages and the compressed changelog, without time stamps (gzip -n)
# so that the same sources give the same package.
find_program(WX_HELP2MAN help2man)
find_program(WX_GZIP gzip REQUIRED)
if(WX_HELP2MAN)
  add_custom_command(
    OUTPUT ${WX_PACKAGE_STAGE}/wxhost.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WX_PACKAGE_STAGE}
    COMMAND ${WX_HELP2MAN} --no-info --section 1 --source "wxhost ${PROJECT_VERSION}"
            --name "HTTP/1.1 server for the wxmodule web-application module"
            --include ${WX_PACKAGE_SOURCES}/wxhost.1.h2m
            --output ${WX_PACKAGE_STAGE}/wxhost.1 $<TARGET_FILE:wxhost>
    COMMAND ${WX_GZIP} -9nf ${WX_PACKAGE_STAGE}/wxhost.1
    DEPENDS wxhost ${WX_PACKAGE_SOURCES}/wxhost.1.h2m
    COMMENT "Making the man page wxhost(1) from wxhost --help")
else()
  add_custom_command(
    OUTPUT ${WX_PACKAGE_STAGE}/wxhost.1.gz
    COMMAND ${CMAKE_COMMAND} -E echo "help2man is missing: scripts/install-deps.sh package"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
# The changelog's newest entry names the project's version.
configure_file(${WX_PACKAGE_SOURCES}/changelog.in ${WX_PACKAGE_STAGE}/changelog @ONLY)
add_custom_command(
  OUTPUT ${WX_PACKAGE_STAGE}/wxhost-app.cfg.5.gz ${WX_PACKAGE_STAGE}/changelog.gz
  COMMAND ${WX_GZIP} -9nc ${WX_PACKAGE_SOURCES}/wxhost-app.cfg.5 > ${WX_PACKAGE_STAGE}/wxhost-app.cfg.5.gz
  COMMAND ${WX_GZIP} -9nc ${WX_PACKAGE_STAGE}/changelog > ${WX_PACKAGE_STAGE}/changelog.gz
  DEPENDS ${WX_PACKAGE_SOURCES}/wxhost-app.cfg.5 ${WX_PACKAGE_STAGE}/changelog)
# Built with the package only (`make package` builds this target first).
add_custom_target(package-files
  DEPENDS ${WX_PACKAGE_STAGE}/wxhost.1.gz ${WX_PACKAGE_STAGE}/wxhost-app.cfg.5.gz
          ${WX_PACKAGE_STAGE}/changelog.gz)
install(FILES ${WX_PACKAGE_STAGE}/wxhost.1.gz DESTINATION share/man/man1 OPTIONAL)
install(FILES ${WX_PACKAGE_STAGE}/wxhost-app.cfg.5.gz DESTINATION share/man/man5 OPTIONAL)
install(FILES ${WX_PACKAGE_STAGE}/changelog.gz DESTINATION share/doc/wxhost OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wxhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "wxmodule developers <developers@wxmodule.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION httpd)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postinst makes the system user with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS nginx-light)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "server for the interface-address check of a messaging platform")
# CPack writes quotes and apostrophes of this file as XML entities: the text has none.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${WX_PACKAGE_SOURCES}/description)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${WX_PACKAGE_SOURCES}/postinst ${WX_PACKAGE_SOURCES}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
