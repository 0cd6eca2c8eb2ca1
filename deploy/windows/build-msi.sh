#!/usr/bin/env bash
# Builds the Windows installer from deploy/windows/wxhost.wxs with wixl (msitools).
#
#   deploy/windows/build-msi.sh VERSION OUTPUT.msi WXHOST.EXE WXMODULE.DLL
#
# VERSION is the product's (major.minor.build, each at most 255.255.65535): a package replaces an
# installed one of a lower or the same version. The build passes the project's version; the
# installer test builds a second package with a higher one to try an upgrade.
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 VERSION OUTPUT.msi WXHOST.EXE WXMODULE.DLL" >&2
  exit 2
fi
version=$1 output=$2 wxhost=$3 module=$4
here=$(cd "$(dirname "$0")" && pwd)
sources=$(cd "$here/../.." && pwd)

for tool in wixl msibuild msiinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-msi: $tool is missing: install Debian's wixl and msitools (scripts/install-deps.sh windows-package)" >&2
    exit 127
  fi
done
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "build-msi: version '$version' is not major.minor.build" >&2
  exit 2
fi
strip=${STRIP:-x86_64-w64-mingw32-strip}

# wixl finds a file's Source only relative to its working folder, so the package's files are laid
# out in one folder under the names they are installed with. The programs lose their debugging
# sections there, as in the Debian package.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$strip" -o "$stage/wxhost.exe" "$wxhost"
"$strip" -o "$stage/wxmodule.dll" "$module"
cp "$sources/app.cfg.example" "$here/wxhost.wxs" "$stage/"
# The README of a Windows installation is the documentation's Windows page.
cp "$sources/docs/windows.md" "$stage/README.md"

# wixl prints a warning for each attribute it does not know; one is a fault in the source here.
(cd "$stage" && wixl --arch x64 --define "Version=$version" --output package.msi wxhost.wxs) \
  2>"$stage/wixl.log" || { cat "$stage/wixl.log" >&2; exit 1; }
if grep -q . "$stage/wixl.log"; then
  cat "$stage/wixl.log" >&2
  echo "build-msi: wixl did not take all of wxhost.wxs" >&2
  exit 1
fi

# What wixl 0.101 cannot write from the source, set in its tables: the public properties that
# reach the installation's elevated part (it has no Secure attribute), the same-version row of the
# Upgrade table, which it writes without IncludeMaximum (an empty range), the rollback action,
# which it writes as an immediate one (it knows no Execute="rollback"), and the Event Log's message
# file, which it writes as a plain string (it ignores Type="expandable").
msi=$stage/package.msi
# msiinfo ends its lines with CR LF.
property() { msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
upgrade_code=$(property UpgradeCode)
secure=$(property SecureCustomProperties)
msibuild "$msi" -q "DELETE FROM Property WHERE Property = 'SecureCustomProperties'"
msibuild "$msi" -q "INSERT INTO Property (Property, Value) VALUES ('SecureCustomProperties', '$secure;BIND;PORT;OPENFIREWALL;SERVEROPTIONS;REMOVESETTINGS')"
msibuild "$msi" -q "DELETE FROM Upgrade WHERE ActionProperty = 'SAME_VERSION_INSTALLED'"
# Attributes 768: the minimum and the maximum are both included.
msibuild "$msi" -q "INSERT INTO Upgrade (UpgradeCode, VersionMin, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', '$version', 768, 'SAME_VERSION_INSTALLED')"

# Type 3442: an executable named by a property (50), in the installation's script (0x400), run
# only when the installation is rolled back (0x100), as the system (0x800), its failure ignored
# (0x40).
msibuild "$msi" -q "UPDATE CustomAction SET Type = 3442 WHERE Action = 'OpenFirewallRollback'"

# "#%": a REG_EXPAND_SZ value, as the Event Log documents EventMessageFile.
msibuild "$msi" -q "UPDATE Registry SET Value = '#%[#wxhost.exe]' WHERE Name = 'EventMessageFile'"

mkdir -p "$(dirname "$output")"
mv "$msi" "$output"
