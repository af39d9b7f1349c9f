; The demo's stand-in module for the tables.
MEmu := "Pinball Emulator"
MSystem := ["Pinball Tables"]
