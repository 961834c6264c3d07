#pragma once

// Names the application "Tessaryn": the task bar text and the title of the
// message boxes. No display name is set, since the window system would
// append it to every other window's caption ("Tessaryn Password — Tessaryn").
void setApplicationIdentity();
