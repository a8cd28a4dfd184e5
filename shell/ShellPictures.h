#pragma once

#include <QPixmap>

// The pictures of the main window, drawn by the program itself.
QPixmap KeyButtonPicture();   // 60 x 66: the programming key
QPixmap ExitButtonPicture();  // 58 x 66: an open door
QPixmap MpiButtonPicture();   // 119 x 131: the memory programming interface
QPixmap MainPicture();        // 480 x 504: a transmitter and a receiver
