// SPDX-License-Identifier: MIT
#pragma once
// The far end of a serial line for tests: a pseudo-terminal whose slave side the panel opens as
// its port, through a COMn link, while the test reads every byte at the master side.

#include <QByteArray>
#include <QString>

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }
    // For a reader of its own (the benchmark's reader thread).
    int masterDescriptor() const { return master_; }

    // Makes the slave reachable as port n: the link COMn in the given folder.
    bool linkAsPort(const QString& folder, int portNumber) const;

    // Everything that has arrived since the last call; never blocks.
    QByteArray readAvailable();
    // Reads until at least count bytes have been collected or the timeout passes.
    QByteArray readAtLeast(int count, int timeoutMs);

    // The far end goes away, as when a USB adapter is pulled.
    void hangUp();

    // Holds back, or lets go, every byte written to the port: a line that does not keep up.
    void suspendOutput(bool suspended);

    // The far end stops reading: its side is filled up to the brim with `filler`, so that the
    // port takes no more bytes until the far end reads again. Returns the bytes of filler.
    qsizetype fillUp(char filler);

private:
    int master_ = -1;
    int slave_ = -1; // opened before the panel's own open, which may be exclusive
    QString slavePath_;
};
