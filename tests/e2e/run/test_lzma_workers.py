#!/usr/bin/env python3
"""End-to-end tests of the worker threads that decode LZMA members and
write their files: a failure inside a member a worker writes (a folder in
the way, a folder where a file goes) and a damaged stream after members a
worker wrote end the run with the same code as without workers and take
back every file, bringing back the files that were there, as do a
missing volume and a cancel at its prompt; the log gives
the files, copies included, in script order; and the pool under a tight
memory bound (TARN_RUNTIME_MEMORY) still installs, one job at a time or
none.  Observed from outside: files, exit codes, the log.
"""

import zlib

import tarnwine
from runkit import EXIT_CANCELLED, EXIT_CREATE, EXIT_DAMAGED, EXIT_FOLDER, EXIT_VOLUME, Layout
from tarnpkg import noise, text_like
from test_lzma_runtime import code_like, lzma_line, lzma_stream
from test_solid_runtime import package_for

A = ("keep.txt", text_like(20000, 61))
B = ("docs\\b.txt", text_like(15000, 62))
C = ("docs\\c.bin", noise(7000, 63))
D = ("bin\\d.dll", code_like(40000, 64))
E = ("bin\\e.txt", text_like(9000, 65))
OLD = b"what was there before the run\r\n"
IN_THE_WAY = b"a file where the package wants a folder"


def group_member(files):
    data = b"".join(d for _, d in files)
    return lzma_stream(data), [lzma_line(data), (b"group", ("stored", None), None)] + [
        (b"in", len(d), n) for n, d in files]


def script(parts):
    """Members and lines of (member, lines) parts, the stored indexes set."""
    members, lines = [], []
    for member, part in parts:
        if member is not None:
            part = [(k, ("stored", len(members)) if v == ("stored", None) else v, n) for k, v, n in part]
            members.append(member)
        lines += part
    return members, lines


def workers_env(workers=None, memory=None):
    env = {}
    if workers is not None:
        env["TARN_RUNTIME_WORKERS"] = workers
    if memory is not None:
        env["TARN_RUNTIME_MEMORY"] = str(memory)
    return env or None


class LzmaWorkersTest(tarnwine.WineTestCase):
    def test_failures_in_written_members_take_everything_back(self):
        first = group_member([A, B, C])
        copy = (None, [(b"same", 2, "docs\\b-copy.txt")])
        damaged_data = E[1]
        damaged = (lzma_stream(damaged_data), [lzma_line(damaged_data, crc=zlib.crc32(damaged_data) ^ 1),
                                               (b"file", ("stored", None), E[0])])
        # what, parts, what the target holds before, the exit code.
        cases = [
            ("a file where a group's folder goes", [first, group_member([("blocked\\x.txt", D[1]), E])],
             {"blocked": IN_THE_WAY}, EXIT_FOLDER),
            ("a folder where a file goes", [first, copy, group_member([D, ("dir.txt", E[1])])],
             {"dir.txt\\inner.txt": OLD}, EXIT_CREATE),
            ("a damaged stream after written members and a copy", [first, copy, group_member([D]), damaged],
             {}, EXIT_DAMAGED),
        ]
        for (what, parts, before, code), workers in [(c, w) for c in cases for w in (None, "0")]:
            with self.subTest(what=what, workers=workers):
                layout = Layout(self.env)
                before = {A[0]: OLD, **before}
                for name, data in before.items():
                    path = layout.target / name.replace("\\", "/")
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
                members, lines = script(parts)
                layout.write(package_for(layout, members, lines))
                r = self.env.run(layout.package, args=b"/S", timeout=60, env=workers_env(workers))
                self.assertEqual(r.exit_code, code, r)
                # Every file made is gone, the one set aside is back, no
                # temporary name is left, no folder the run made stays.
                self.assertEqual(layout.installed(), before)
                self.assertFalse((layout.target / "docs").exists())
                self.assertFalse((layout.target / "bin").exists())

    def test_a_missing_volume_after_written_members_takes_them_back(self):
        # The members of the first volume are decoded and written by
        # workers while the installing thread reads the stream cut by the
        # volume; silently the volume is missing, interactively the user
        # cancels the disk prompt.
        parts = [group_member([A, B, C]), (None, [(b"same", 2, "docs\\b-copy.txt")]),
                 (lzma_stream(D[1], x86=True), [lzma_line(D[1]), (b"file", ("stored", None), D[0])]),
                 (lzma_stream(E[1]), [lzma_line(E[1]), (b"file", ("stored", None), E[0])])]
        members, lines = script(parts)
        for (args, boxes, code), workers in [(c, w) for c in ((b"/S", "ok", EXIT_VOLUME),
                                                               (b"", ["cancel", "yes", "ok"], EXIT_CANCELLED))
                                             for w in (None, "0")]:
            with self.subTest(args=args, workers=workers):
                layout = Layout(self.env)
                layout.target.mkdir()
                (layout.target / A[0]).write_bytes(OLD)
                layout.write(package_for(layout, members, lines, cuts=[(2, 100)]), skip_volumes=(2,))
                r = self.env.run(layout.package, args=args, timeout=60, boxes=boxes, env=workers_env(workers))
                self.assertEqual(r.exit_code, code, r)
                self.assertEqual(layout.installed(), {A[0]: OLD})

    def test_log_names_the_files_in_script_order(self):
        near = bytes((x + (i % 50 == 0)) & 0xFF for i, x in enumerate(D[1]))
        diff = bytes((n - x) & 0xFF for n, x in zip(near, D[1]))
        parts = [group_member([A, B, C]), (None, [(b"same", 2, "docs\\b-copy.txt")]),
                 (lzma_stream(D[1], x86=True), [lzma_line(D[1]), (b"file", ("stored", None), D[0])]),
                 (None, [(b"same", 1, "keep-copy.txt")]),
                 group_member([E, ("z\\empty.txt", b"")]),
                 (lzma_stream(diff), [(b"like", 5, None), lzma_line(diff), (b"file", ("stored", None), "bin\\near.dll")])]
        order = [A[0], B[0], C[0], "docs\\b-copy.txt", D[0], "keep-copy.txt", E[0], "z\\empty.txt", "bin\\near.dll"]
        for workers in (None, "2", "0"):
            with self.subTest(workers=workers):
                layout = Layout(self.env)
                members, lines = script(parts)
                layout.write(package_for(layout, members, lines))
                log = layout.folder / "log.txt"
                r = self.env.run(layout.package, args=f"/S /LOG=C:\\{layout.name}\\log.txt".encode(), timeout=60,
                                 env=workers_env(workers))
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), {A[0]: A[1], B[0]: B[1], C[0]: C[1], "docs\\b-copy.txt": B[1],
                                                      D[0]: D[1], "keep-copy.txt": A[1], E[0]: E[1],
                                                      "z\\empty.txt": b"", "bin\\near.dll": near})
                prefix = layout.target_win.decode() + "\\"
                written = [line.split("\t")[1] for line in log.read_bytes().decode("utf-8").splitlines()
                           if line.startswith("file-written\t")]
                self.assertEqual(written, [prefix + name for name in order])

    def test_a_tight_memory_bound_still_installs(self):
        files = [A, B, C, D, E]
        parts = [group_member([A, B]), (lzma_stream(C[1]), [lzma_line(C[1]), (b"file", ("stored", None), C[0])]),
                 group_member([D]), (None, [(b"same", 1, "keep-copy.txt")]), group_member([E])]
        members, lines = script(parts)
        # The bytes one job of the largest member holds (its stream and its
        # decoded bytes), and the decoder's state.
        largest = max(len(m) + len(d) for m, d in zip(members, [A[1] + B[1], C[1], D[1], E[1]]))
        # none ahead (in place), one job at a time, two, no bound.
        for memory in (0, largest + 64 * 1024, 2 * largest + 128 * 1024, None):
            with self.subTest(memory=memory):
                layout = Layout(self.env)
                layout.write(package_for(layout, members, lines))
                r = self.env.run(layout.package, args=b"/S", timeout=60, env=workers_env(memory=memory))
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), {**dict(files), "keep-copy.txt": A[1]})


if __name__ == "__main__":
    tarnwine.main()
