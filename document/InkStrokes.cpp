// Vector ink. A stroke with round caps and joins whose width changes along it is the union of
// the discs at its points and of the tapered bands between neighbouring discs. It is written
// as one closed path: along the right-hand edge of the bands, round the last disc, back along
// the left-hand edge and round the first disc. Where the pen turns, the outer edge follows the
// disc's arc and the inner edge passes through the point itself. That path is the sum of one
// simple, counter-clockwise hexagon per band (both points and the four tangent points) and of
// counter-clockwise pie slices of the discs, so with the non-zero rule it covers exactly their
// union: nothing outside the stroke, no holes where it folds over itself, and one coat of ink
// where strokes cross.
#include "InkStrokes.h"

#include "Stamping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>
#include <vector>

namespace folvex {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Points closer to the simplified stroke than this (in the box's units, points for stamps:
// a quarter pixel at 600 dpi) are left out; arcs flatter than it are drawn as straight lines.
constexpr double kTolerance = 0.03;
// Simplification works on runs of at most this many points, so its cost stays linear.
constexpr size_t kSimplifyRun = 512;

struct Disc {
    double x, y, r;
};

struct Vec {
    double x, y;
};

Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(double k, Vec a)
{
    return {k * a.x, k * a.y};
}
double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y;
}
double cross(Vec a, Vec b)
{
    return a.x * b.y - a.y * b.x;
}

// Coordinates are kept within this many units of the origin: far beyond any page (the box
// clips the ink anyway) and well within what readers take as a number.
constexpr double kFarthest = 1e9;

// A coordinate as written into the path: two decimals, no exponent, no trailing zeros.
void number(std::string& out, double v)
{
    double rounded =
        std::isfinite(v) ? std::round(std::max(-kFarthest, std::min(kFarthest, v)) * 100.0) / 100.0 : 0;
    if (rounded == 0)
        rounded = 0;  // no "-0"
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 2);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    out += s.empty() ? "0" : s;
}

class Path {
public:
    explicit Path(std::string& out) : m_out(out) {}
    void move(Vec p) { point(p, " m\n"); }
    void line(Vec p) { point(p, " l\n"); }
    void close() { m_out += "h\n"; }
    // Counter-clockwise arc round centre c of radius r from angle a0 through sweep (> 0),
    // ending exactly at end (the point the arc is meant to reach).
    void arc(Vec c, double r, double a0, double sweep, Vec end)
    {
        if (r * (1 - std::cos(std::min(sweep, kPi) / 2)) < kTolerance) {
            line(end);
            return;
        }
        const int pieces = std::max(1, static_cast<int>(std::ceil(sweep / (kPi / 2) - 1e-9)));
        const double step = sweep / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
        double a = a0;
        for (int i = 0; i < pieces; ++i) {
            const double b = a + step;
            const Vec p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
            const Vec p3 = (i + 1 == pieces) ? end : Vec{c.x + r * std::cos(b), c.y + r * std::sin(b)};
            const Vec p1{p0.x - k * std::sin(a), p0.y + k * std::cos(a)};
            const Vec p2{p3.x + k * std::sin(b), p3.y - k * std::cos(b)};
            number(m_out, p1.x);
            m_out += ' ';
            number(m_out, p1.y);
            m_out += ' ';
            number(m_out, p2.x);
            m_out += ' ';
            number(m_out, p2.y);
            m_out += ' ';
            number(m_out, p3.x);
            m_out += ' ';
            number(m_out, p3.y);
            m_out += " c\n";
            a = b;
        }
    }
    void circle(Vec c, double r)
    {
        const Vec start{c.x + r, c.y};
        move(start);
        arc(c, r, 0, 2 * kPi, start);
        close();
    }

private:
    void point(Vec p, const char* op)
    {
        number(m_out, p.x);
        m_out += ' ';
        number(m_out, p.y);
        m_out += op;
    }
    std::string& m_out;
};

// How far point p strays from the stroke between a and b: its distance from the segment plus
// how much its radius differs from the radius there.
double deviation(const Disc& p, const Disc& a, const Disc& b)
{
    const Vec ab{b.x - a.x, b.y - a.y};
    const Vec ap{p.x - a.x, p.y - a.y};
    const double len2 = dot(ab, ab);
    double t = len2 > 0 ? dot(ap, ab) / len2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    const Vec off = ap - t * ab;
    return std::sqrt(dot(off, off)) + std::fabs(p.r - (a.r + t * (b.r - a.r)));
}

// Keeps the points that matter for the stroke's look (Douglas-Peucker within each run).
std::vector<Disc> simplified(const std::vector<Disc>& in)
{
    if (in.size() < 3)
        return in;
    std::vector<char> keep(in.size(), 0);
    for (size_t start = 0; start + 1 < in.size(); start += kSimplifyRun) {
        const size_t end = std::min(in.size() - 1, start + kSimplifyRun);
        keep[start] = keep[end] = 1;
        std::vector<std::pair<size_t, size_t>> todo{{start, end}};
        while (!todo.empty()) {
            const auto [a, b] = todo.back();
            todo.pop_back();
            double worst = 0;
            size_t at = a;
            for (size_t i = a + 1; i < b; ++i) {
                const double d = deviation(in[i], in[a], in[b]);
                if (d > worst) {
                    worst = d;
                    at = i;
                }
            }
            if (worst > kTolerance) {
                keep[at] = 1;
                todo.push_back({a, at});
                todo.push_back({at, b});
            }
        }
    }
    std::vector<Disc> out;
    for (size_t i = 0; i < in.size(); ++i)
        if (keep[i])
            out.push_back(in[i]);
    return out;
}

// Leaves out discs that lie inside their neighbour: the band between two points then always
// has two outer tangents. The union the stroke covers stays the same or grows by a sliver.
std::vector<Disc> withoutNestedDiscs(const std::vector<Disc>& in)
{
    std::vector<Disc> out;
    for (const Disc& p : in) {
        bool inside = false;
        while (!out.empty()) {
            const Disc& q = out.back();
            const double d = std::hypot(p.x - q.x, p.y - q.y);
            if (d - (q.r - p.r) <= 1e-6) {
                inside = true;  // p lies in q
                break;
            }
            if (d - (p.r - q.r) <= 1e-6) {
                out.pop_back();  // q lies in p
                continue;
            }
            break;
        }
        if (!inside)
            out.push_back(p);
    }
    return out;
}

double angleOf(Vec v)
{
    return std::atan2(v.y, v.x);
}

// The counter-clockwise angle from a to b, in (-pi, pi].
double turn(Vec a, Vec b)
{
    return std::atan2(cross(a, b), dot(a, b));
}

// One band between two discs: its direction and the unit vectors from each centre to the
// tangent points of its left and right edge.
struct Band {
    Vec u, left, right;
    double length;
};

void outlineStroke(std::string& out, const std::vector<Disc>& discs)
{
    Path path(out);
    if (discs.empty())
        return;
    if (discs.size() == 1) {
        if (discs[0].r > 0)
            path.circle({discs[0].x, discs[0].y}, discs[0].r);
        return;
    }
    const size_t n = discs.size();
    std::vector<Vec> c(n);
    for (size_t i = 0; i < n; ++i)
        c[i] = {discs[i].x, discs[i].y};
    std::vector<Band> bands(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec d = c[i + 1] - c[i];
        const double len = std::sqrt(dot(d, d));
        const Vec u = (1 / len) * d;
        const Vec normal{-u.y, u.x};
        // Outer tangents of two discs: tilted back by the angle whose sine is the radius growth.
        const double s = std::max(-1.0, std::min(1.0, (discs[i + 1].r - discs[i].r) / len));
        const double co = std::sqrt(std::max(0.0, 1 - s * s));
        bands[i] = Band{u, co * normal - s * u, -co * normal - s * u, len};
    }
    auto at = [&](size_t i, Vec dir) { return c[i] + discs[i].r * dir; };
    // From the tangent point in direction a round disc i to the one in direction b: along the
    // arc when that turns counter-clockwise, through the centre otherwise.
    auto join = [&](size_t i, Vec a, Vec b) {
        const double sweep = turn(a, b);
        if (sweep > 1e-9 && discs[i].r > 0) {
            path.arc(c[i], discs[i].r, angleOf(a), sweep, at(i, b));
        } else {
            path.line(c[i]);
            path.line(at(i, b));
        }
    };
    auto cap = [&](size_t i, Vec a, Vec b) {
        double sweep = turn(a, b);
        if (sweep <= 0)
            sweep += 2 * kPi;
        if (discs[i].r > 0)
            path.arc(c[i], discs[i].r, angleOf(a), sweep, at(i, b));
        else
            path.line(at(i, b));
    };

    path.move(at(0, bands[0].right));
    for (size_t i = 0; i + 1 < n; ++i) {
        path.line(at(i + 1, bands[i].right));
        if (i + 2 < n)
            join(i + 1, bands[i].right, bands[i + 1].right);
    }
    cap(n - 1, bands[n - 2].right, bands[n - 2].left);
    for (size_t i = n - 1; i-- > 0;) {
        path.line(at(i, bands[i].left));
        if (i > 0)
            join(i, bands[i].left, bands[i - 1].left);
    }
    cap(0, bands[0].left, bands[0].right);
    path.close();

    // Where the pen turns sharply between short bands, the bands may not reach round the
    // inside of the turn; the disc there is added whole.
    for (size_t i = 1; i + 1 < n; ++i) {
        const double r = discs[i].r;
        const double angle = std::fabs(turn(bands[i - 1].u, bands[i].u));
        if (r <= 0 || angle < 5 * kPi / 180)
            continue;
        const double reach = angle >= kPi / 2 ? r : r * std::tan(angle / 2);
        if (angle >= kPi / 2 || std::min(bands[i - 1].length, bands[i].length) < reach)
            path.circle(c[i], r);
    }
}

}  // namespace

bool validInk(const FolvexInk& ink)
{
    if (ink.width <= 0 || ink.height <= 0 || ink.strokeCount < 0 || (ink.strokeCount > 0 && !ink.strokes))
        return false;
    if (!std::isfinite(ink.opacity) || ink.opacity < 0 || ink.opacity > 1)
        return false;
    for (int s = 0; s < ink.strokeCount; ++s) {
        const FolvexInkStroke& stroke = ink.strokes[s];
        if (stroke.pointCount < 0 || (stroke.pointCount > 0 && !stroke.points))
            return false;
        for (int i = 0; i < stroke.pointCount; ++i) {
            const FolvexInkPoint& p = stroke.points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.width) || p.width < 0)
                return false;
        }
    }
    return true;
}

std::string inkOutline(const FolvexInk& ink, double x0, double y0, double x1, double y1)
{
    std::string out;
    if (!validInk(ink))
        return out;
    const double sx = (x1 - x0) / ink.width;
    const double sy = (y1 - y0) / ink.height;
    const double sw = std::sqrt(std::fabs(sx * sy));
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw))
        return out;
    std::vector<Disc> discs;
    for (int s = 0; s < ink.strokeCount; ++s) {
        const FolvexInkStroke& stroke = ink.strokes[s];
        discs.clear();
        discs.reserve(static_cast<size_t>(stroke.pointCount));
        for (int i = 0; i < stroke.pointCount; ++i) {
            const FolvexInkPoint& p = stroke.points[i];
            discs.push_back(Disc{x0 + p.x * sx, y1 - p.y * sy, p.width / 2 * sw});
        }
        outlineStroke(out, withoutNestedDiscs(simplified(discs)));
    }
    return out;
}

std::string inkContent(const FolvexInk& ink, double x0, double y0, double x1, double y1,
                       const std::string& opacityState)
{
    const std::string outline = inkOutline(ink, x0, y0, x1, y1);
    if (outline.empty())
        return outline;
    std::string out = "q\n" + pdfNumber(std::min(x0, x1)) + " " + pdfNumber(std::min(y0, y1)) + " " +
                      pdfNumber(std::fabs(x1 - x0)) + " " + pdfNumber(std::fabs(y1 - y0)) + " re W n\n";
    if (ink.opacity < 1 && !opacityState.empty())
        out += "/" + opacityState + " gs\n";
    out += pdfNumber(ink.red / 255.0) + " " + pdfNumber(ink.green / 255.0) + " " +
           pdfNumber(ink.blue / 255.0) + " rg\n";
    out += outline;
    out += "f\nQ\n";
    return out;
}

}  // namespace folvex

extern "C" {

FOLVEX_API bool InsertInkStrokes(PdfHandle* handle, int pageIndex, const FolvexInk* ink, const int* pos,
                                 const int* size)
{
    try {
        if (!handle || !ink || !pos || !folvex::validInk(*ink))
            return false;
        // The strokes are copied: the form is drawn again should the document need repairing.
        struct Copy {
            std::vector<std::vector<FolvexInkPoint>> points;
            std::vector<FolvexInkStroke> strokes;
            FolvexInk ink{};
        };
        auto copy = std::make_shared<Copy>();
        copy->ink = *ink;
        copy->points.reserve(static_cast<size_t>(ink->strokeCount));
        for (int s = 0; s < ink->strokeCount; ++s)
            copy->points.emplace_back(ink->strokes[s].points,
                                      ink->strokes[s].points + ink->strokes[s].pointCount);
        for (const auto& points : copy->points)
            copy->strokes.push_back(FolvexInkStroke{points.data(), static_cast<int>(points.size())});
        copy->ink.strokes = copy->strokes.data();
        auto form = std::make_shared<folvex::StampForm>();
        form->width = ink->width;
        form->height = ink->height;
        form->opacity = ink->opacity;
        form->content = [copy](double w, double h) {
            std::string drawing = folvex::inkContent(copy->ink, 0, 0, w, h, std::string());
            return drawing;
        };
        return folvex::stampForm(handle, pageIndex, form, pos, size);
    } catch (...) {
        return false;
    }
}

}  // extern "C"
