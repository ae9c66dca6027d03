#!/usr/bin/env python3
"""A package built with a product id registers itself with Windows: the
Uninstall key under HKCU (per user) or HKLM (per machine) with every value
Settings > Apps reads, and nothing when the run fails.  The key is read
back with `wine reg query`."""

import datetime
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import UNINSTALL, build_product, product_split, reg_values
from runkit import A, B, D, EXIT_VOLUME, Layout

APP = [A, B, D]
IDENTITY = ["--product-name", "Demo App", "--product-version", "1.2.3", "--company", "Demo Publisher"]


class RegistrationTest(tarnwine.WineTestCase):
    def install(self, options, drop_last_volume=False):
        layout = Layout(self.env)
        if drop_last_volume:
            options = [*options, "--split", str(product_split(layout.folder, layout.package, APP, options))]
        build_product(layout.folder, layout.package, APP, options)
        if drop_last_volume:
            volumes = sorted(layout.folder.glob("setup.w*"))
            self.assertTrue(volumes, "the package was split")
            volumes[-1].unlink()
        return layout, self.env.run(layout.package, args=b"/S", timeout=30)

    def test_per_user_and_per_machine_installs_are_registered(self):
        # scope, product id, the hive, the folder it goes to by default.
        cases = [
            ("user", "Demo.User-1", "HKCU", r"\AppData\Local\Programs\Demo App"),
            ("machine", "Demo_Machine", "HKLM", r"C:\Program Files\Demo App"),
        ]
        for scope, product, hive, folder in cases:
            with self.subTest(scope):
                layout, r = self.install(["--product-id", product, "--scope", scope, *IDENTITY])
                self.assertEqual(r.exit_code, 0, r)
                values = reg_values(self.env, f"{hive}\\{UNINSTALL}\\{product}")
                self.assertIsNotNone(values, "the product's key is there")
                location = values["InstallLocation"][1]
                self.assertTrue(location.endswith(folder), location)
                installed = self.env.unix_path(location)
                for name, data in APP:
                    self.assertEqual((installed / name.replace("\\", "/")).read_bytes(), data, name)
                uninstaller = location + "\\uninstall.exe"
                # Measured: what was written (the payloads and the
                # uninstaller; not the record), in KB rounded up.
                written = sum(p.stat().st_size for p in installed.rglob("*")
                              if p.is_file() and p.name != "install-record.txt")
                self.assertGreater(written, sum(len(d) for _, d in APP))
                size_kb = (written + 1023) // 1024
                self.assertEqual(values.pop("EstimatedSize"), ("REG_DWORD", size_kb))
                today = datetime.date.today().strftime("%Y%m%d")
                date = values.pop("InstallDate")[1]
                self.assertIn(date, {today, (datetime.date.today() - datetime.timedelta(days=1)).strftime("%Y%m%d")})
                self.assertEqual(values, {
                    "DisplayName": ("REG_SZ", "Demo App"),
                    "DisplayVersion": ("REG_SZ", "1.2.3"),
                    "Publisher": ("REG_SZ", "Demo Publisher"),
                    "InstallLocation": ("REG_SZ", location),
                    "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
                    "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
                    "DisplayIcon": ("REG_SZ", uninstaller + ",0"),
                    "NoModify": ("REG_DWORD", 1),
                    "NoRepair": ("REG_DWORD", 1),
                })
                # The other hive knows nothing of it.
                other = "HKLM" if hive == "HKCU" else "HKCU"
                self.assertIsNone(reg_values(self.env, f"{other}\\{UNINSTALL}\\{product}"))

    def test_without_a_product_name_the_id_is_listed(self):
        layout, r = self.install(["--product-id", "Plain.Id", "--scope", "user", "--target", "C:\\plain-id\\inst"])
        self.assertEqual(r.exit_code, 0, r)
        values = reg_values(self.env, f"HKCU\\{UNINSTALL}\\Plain.Id")
        self.assertEqual(values["DisplayName"], ("REG_SZ", "Plain.Id"))
        self.assertEqual(values["InstallLocation"], ("REG_SZ", "C:\\plain-id\\inst"))
        # No version and no publisher are made up.
        self.assertNotIn("DisplayVersion", values)
        self.assertNotIn("Publisher", values)

    def test_a_failed_run_registers_nothing(self):
        layout, r = self.install(["--product-id", "Never.There", "--scope", "user", *IDENTITY],
                                 drop_last_volume=True)
        self.assertEqual(r.exit_code, EXIT_VOLUME, r)
        self.assertIsNone(reg_values(self.env, f"HKCU\\{UNINSTALL}\\Never.There"))

    def test_without_a_product_id_nothing_is_registered(self):
        layout, r = self.install(["--target", "C:\\plain\\inst"])
        self.assertEqual(r.exit_code, 0, r)
        query = self.env.wine("reg", "query", f"HKCU\\{UNINSTALL}", check=False).stdout.decode(errors="replace")
        self.assertNotIn("plain", query.lower())



if __name__ == "__main__":
    tarnwine.main()
