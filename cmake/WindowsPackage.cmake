# The Windows installer, package/wxhost-<version>-x64.msi (`make package-windows`), built from
# deploy/windows/wxhost.wxs with wixl by deploy/windows/build-msi.sh. The product's version is the
# project's, as in the Debian package and `wxhost --version`.
set(WX_WINDOWS_MSI ${CMAKE_BINARY_DIR}/package/wxhost-${PROJECT_VERSION}-x64.msi)
set(WX_BUILD_MSI ${CMAKE_SOURCE_DIR}/deploy/windows/build-msi.sh)

add_custom_command(
  OUTPUT ${WX_WINDOWS_MSI}
  COMMAND ${CMAKE_COMMAND} -E env STRIP=${CMAKE_STRIP}
          ${WX_BUILD_MSI} ${PROJECT_VERSION} ${WX_WINDOWS_MSI} $<TARGET_FILE:wxhost> $<TARGET_FILE:wxmodule>
  DEPENDS wxhost wxmodule ${WX_BUILD_MSI} ${CMAKE_SOURCE_DIR}/deploy/windows/wxhost.wxs
          ${CMAKE_SOURCE_DIR}/app.cfg.example ${CMAKE_SOURCE_DIR}/docs/windows.md
  COMMENT "Building the Windows installer ${WX_WINDOWS_MSI}")
# Built on request only: wixl comes with `make package-windows` (scripts/install-deps.sh).
add_custom_target(package-windows DEPENDS ${WX_WINDOWS_MSI})
