# The Debian package, built by CPack from the install rules: scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane-Entwickler")
set(CPACK_PACKAGE_CONTACT "Quorvane-Entwickler <entwickler@quorvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop address book for persons and firms (German)")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane keeps the addresses of persons and firms in encrypted address-book\n"
    "files, one database file per book, each with its own user accounts of four\n"
    "rights levels. It browses, enters, changes and deletes addresses with photos,\n"
    "searches with criteria per field, writes mail-merge and label files, exports\n"
    "and imports text files, prints an address and hands e-mail and web addresses\n"
    "to the desktop. Its user interface is German.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries from dpkg-shlibdeps; the German Qt dialogs and buttons need Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The fonts the windows are designed for; the desktop's opener for mail and web addresses.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils")
# quorvane-server's backups run pg_dump and pg_restore.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
include(CPack)
