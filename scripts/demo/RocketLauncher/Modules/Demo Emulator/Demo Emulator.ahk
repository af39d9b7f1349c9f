; The demo's stand-in module: the systems it runs.
MEmu := "Demo Emulator"
MSystem := ["Arcade Classics","Other Arcade"]
