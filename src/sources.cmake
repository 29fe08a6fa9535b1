# The game's sources, one per class (main.cpp, the executable's own, apart): for the game's
# build and for the Windows checks' broken builds, which take them all but the one they alter.
set(BLOCKFALL_GAME_SOURCES BlockAry.cpp Cntrller.cpp Gamebrd.cpp Shape.cpp utilwin32.cpp)
