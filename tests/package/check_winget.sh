#!/usr/bin/env bash
# Builds the Windows packages of this build tree into a scratch directory and
# checks the winget manifest beside them: its three files (version, default
# locale, installers) in the multi-file form, the fields that winget needs,
# one identifier, version and schema across them, the project's version, and
# for each installer the SHA-256 and the name of the package that CPack made,
# a URL of this version's release, and the MSI's product code.
#   check_winget.sh BUILD_DIR VERSION CPACK
set -euo pipefail
build=$1
version=$2
cpack=$3
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

. "$(dirname "$0")/scratch.sh"
skip_without_groff
for tool in wixl msibuild msiinfo; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (Debian package msitools): no MSI and no manifest"; exit "$SKIP"; }
done
python3 -c 'import yaml' 2>/dev/null || { echo "skipped: no YAML parser for Python (Debian package python3-yaml)"; exit "$SKIP"; }
make_package ZIP
name="wib-${version}-win64"
expect_made "$work/out/$name.msi"
manifests="$work/out/$name-winget"
[[ -d $manifests ]] || fail "no manifest folder $name-winget; made: $(ls "$work/out")"
product_code=$(msiinfo export "$work/out/$name.msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')

python3 - "$manifests" "$work/out" "$version" "$product_code" <<'CHECK'
import hashlib
import os
import sys

import yaml

folder, out, version, product_code = sys.argv[1:]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().upper()


files = sorted(os.listdir(folder))
kinds = {}
for name in files:
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        manifest = yaml.safe_load(f)
    check(isinstance(manifest, dict), f"{name} is no YAML mapping")
    kinds[manifest.get("ManifestType")] = (name, manifest)
check(sorted(kinds) == ["defaultLocale", "installer", "version"],
      f"the manifest types are {sorted(kinds)}, not version, defaultLocale and installer")

required = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
}
for kind, (name, manifest) in kinds.items():
    for field in required.get(kind, []):
        check(manifest.get(field) not in (None, ""), f"{name} has no {field}")
    identifier = str(manifest.get("PackageIdentifier"))
    check(name == f"{identifier}.yaml" if kind == "version" else name.startswith(identifier + "."),
          f"{name} is not named after {identifier}")
for field in ["PackageIdentifier", "PackageVersion", "ManifestVersion"]:
    values = {str(m.get(field)) for _, m in kinds.values()}
    check(len(values) == 1, f"the files differ in {field}: {sorted(values)}")
check(all(str(m.get("PackageVersion")) == version for _, m in kinds.values()),
      f"PackageVersion is not the project's version {version}")
if "version" in kinds and "defaultLocale" in kinds:
    check(kinds["version"][1].get("DefaultLocale") == kinds["defaultLocale"][1].get("PackageLocale"),
          "DefaultLocale is not the default locale file's PackageLocale")

installers = kinds.get("installer", ("", {}))[1].get("Installers") or []
check(sorted(i.get("InstallerType", "") for i in installers) == ["msi", "zip"],
      "the installers are not the MSI and the ZIP")
for installer in installers:
    kind = installer.get("InstallerType")
    for field in ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"]:
        check(installer.get(field), f"the {kind} installer has no {field}")
    check(installer.get("Architecture") == "x64", f"the {kind} installer is not for x64")
    url = str(installer.get("InstallerUrl", ""))
    package = url.rsplit("/", 1)[-1]
    check(url.startswith("https://") and f"v{version}" in url.split("/")[:-1],
          f"the {kind} installer's URL {url} is no https place of release v{version}")
    path = os.path.join(out, package)
    check(os.path.isfile(path), f"the {kind} installer's URL names {package}, which CPack did not make")
    if os.path.isfile(path):
        check(installer.get("InstallerSha256") == sha256(path),
              f"the {kind} installer's SHA-256 is not that of {package}")
    if kind == "msi":
        check(installer.get("ProductCode") == product_code, f"ProductCode is not the MSI's {product_code}")
    if kind == "zip":
        nested = installer.get("NestedInstallerFiles") or [{}]
        check(installer.get("NestedInstallerType") == "portable", "the ZIP is not a portable installer")
        check(nested[0].get("PortableCommandAlias") == "wib", "the ZIP's program is not the command wib")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
CHECK
echo "ok: $(cd "$manifests" && echo *)"
