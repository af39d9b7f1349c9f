#!/bin/sh
# A stand-in for MAME in the demo's tools folder: "-listxml" prints a small
# machine list (a parent with its clone, a bootleg, a mechanical machine and
# one that does not work), so "Import MAME" can be tried without MAME.
[ "$1" = "-listxml" ] || { echo "usage: mame -listxml" >&2; exit 1; }
cat <<'XML'
<?xml version="1.0"?>
<mame build="demo">
	<machine name="starpat" sourcefile="demo.cpp">
		<description>Starfield Patrol</description>
		<year>1983</year>
		<manufacturer>Demo Works</manufacturer>
		<display type="raster" rotate="90" width="224" height="256" refresh="60"/>
		<sound channels="1"/>
		<input players="2" buttons="2" coins="2">
			<control type="joy" ways="8"/>
		</input>
		<driver status="good" emulation="good"/>
	</machine>
	<machine name="starpatb" sourcefile="demo.cpp" cloneof="starpat" romof="starpat">
		<description>Starfield Patrol (bootleg)</description>
		<year>1983</year>
		<manufacturer>bootleg</manufacturer>
		<input players="2" buttons="2"/>
		<driver status="good" emulation="good"/>
	</machine>
	<machine name="mazerun" sourcefile="demo.cpp">
		<description>Maze Runner Deluxe</description>
		<year>1981</year>
		<manufacturer>Demo Works</manufacturer>
		<input players="1" buttons="0">
			<control type="joy" ways="4"/>
		</input>
		<driver status="good" emulation="good"/>
	</machine>
	<machine name="brickout" sourcefile="demo.cpp">
		<description>Brick Out</description>
		<year>1979</year>
		<manufacturer>Demo Works</manufacturer>
		<input players="2" buttons="1">
			<control type="paddle"/>
		</input>
		<driver status="good" emulation="good"/>
	</machine>
	<machine name="pinboard" sourcefile="demo.cpp" ismechanical="yes">
		<description>Pin Board (mechanical)</description>
		<year>1975</year>
		<manufacturer>Demo Works</manufacturer>
		<driver status="good" emulation="good"/>
	</machine>
	<machine name="broken" sourcefile="demo.cpp">
		<description>Broken Machine</description>
		<year>1990</year>
		<manufacturer>Demo Works</manufacturer>
		<driver status="preliminary" emulation="preliminary"/>
	</machine>
</mame>
XML
