#pragma once

#include "serial/PortTable.h"

#include <set>

// A port table holding whatever ports a test says are present.
class FakePortTable : public IPortTable {
public:
    std::set<int> ports;

    std::map<int, QString> Present() const override
    {
        std::map<int, QString> m;
        for (int n : ports)
            m[n] = QString("/dev/fake%1").arg(n);
        return m;
    }
    QString DevicePath(int n) const override { return ports.count(n) ? QString("/dev/fake%1").arg(n) : QString(); }
};
