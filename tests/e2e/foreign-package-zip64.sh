#!/usr/bin/env bash
# The foreign package with an Info-ZIP archive of zip64 records (`zip -fz`), installed through the
# pages as the plain one is.
FOREIGN_ZIP64=1 exec bash "$(dirname "${BASH_SOURCE[0]}")/foreign-package.sh"
