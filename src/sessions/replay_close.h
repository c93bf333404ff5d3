// The one way a replay ends (capture_file.cpp), for the room's files that end
// one: opening or closing a capture and dropping the replay host.
#pragma once

// Drops imaging's outputs and the remembered event, then, with a replay
// active, removes the shader replacements, closes the replay (on the replay
// host when it runs there) and drops inspection's indexes; forgets the replay.
// restartKeepAlive lets the replay host's keep-alive run again afterwards.
void closeActiveReplay(bool restartKeepAlive);
