// The correction grid: shifted nodes every 0.1 degree over China, compiled
// into the program as the resource ":/map/CoordinateFixResource.txt"; the
// same text may lie beside the program as map/CoordinateFixResource.txt.
#pragma once

#include "GpsConvert.h"

#include <string>
#include <string_view>
#include <vector>

class CoordinateFixGrid {
public:
    static constexpr int kColumns = 660;  // longitude 72.0 + 0.1 i
    static constexpr int kRows = 450;     // latitude 10.0 + 0.1 j
    static constexpr int kNodes = kColumns * kRows;

    CoordinateFixGrid();

    // Fills the tables from the grid text; every node stays 0 when the
    // file cannot be read, and nodes past a short file stay 0. Numbers are
    // parsed without the process's locale. False when the file does not open.
    bool load(const std::string& path);
    // The same from the compiled-in grid; false when the program carries none.
    bool loadResource();
    // The same from the grid text itself.
    void parse(std::string_view text);

    // The corrected (lat, lon) of a point inside the box; others unchanged.
    GeoPoint fix(double lat, double lon) const;

    double lon(int node) const { return lon_[node]; }
    double lat(int node) const { return lat_[node]; }

private:
    std::vector<double> lon_;
    std::vector<double> lat_;
};

inline constexpr const char* kCoordinateFixResource = ":/map/CoordinateFixResource.txt";

// The grid text: 148,500 lines of two nodes, each node's corrected
// longitude and latitude in units of 0.00001 degree, 12-character fields,
// CR LF. The nodes are the GCJ-02 positions of the grid points.
std::string coordinateFixText();

// The program's grid file: the program folder + "/map/CoordinateFixResource.txt".
std::string coordinateFixPath();

// Loads the program's grid once per process (later calls do nothing): the
// compiled-in grid, or the file beside the program when it carries none.
void loadCoordinateFix();

// (lat, lon) corrected with the program's grid, loaded on first use.
GeoPoint fixCoordinate(double lat, double lon);
