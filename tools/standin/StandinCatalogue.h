#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The stand-in's sample catalogue: about fifty movies with editions, box sets and TV series, built the
// same way on every start so that tests can name them.
namespace trovex::standin {

struct Edition {
    std::string mediaID;
    std::string barcode;
    std::string format;
    std::string edition;
    std::vector<int> regions;
    std::string frontCover;  // file name under /covers/
    std::string backCover;
    std::string poster;  // empty: the details name none
    std::string backdrop;
};

struct Episode {
    std::string title;
    int minutes = 0;
};

struct Disc {
    std::string title;
    std::vector<Episode> episodes;
};

struct Credit {
    std::string name;
    std::string detail;  // the character of an actor, the role of a crew member
    std::string role;    // a crew member's role as the service names it ("dfDirector")
};

struct Movie {
    std::string id;
    std::string title;
    int year = 0;
    std::string imdb;
    std::string rating;
    int64_t votes = 0;
    int runtime = 0;
    bool tvSeries = false;
    bool boxset = false;
    bool adult = false;
    bool embedDetails = false;           // list hits carry the details of the movie
    std::vector<std::string> boxsetIDs;  // the movies of a box set
    std::vector<Edition> editions;
    std::vector<Disc> discs;
    std::vector<Credit> cast;
    std::vector<Credit> crew;
    std::vector<std::string> genres;
    std::string plot;
};

// A drawn cover: its bytes and MIME type.
struct Cover {
    std::vector<uint8_t> bytes;
    std::string mimeType;
};

class Catalogue {
public:
    // baseURL is the server's own address ("http://127.0.0.1:port"), which the cover addresses use.
    explicit Catalogue(std::string baseURL);

    const std::vector<Movie>& movies() const { return movies_; }
    const Movie* movie(const std::string& id) const;
    // The edition (and its movie) with the barcode.
    std::optional<std::pair<const Movie*, const Edition*>> byBarcode(const std::string& barcode) const;
    const Movie* byImdb(const std::string& imdb) const;
    const Cover* cover(const std::string& name) const;

    // ---- Reply texts (plain XML, before encoding) ----
    // A movie-level hit and, unless moviesOnly, one hit per edition.
    std::string hits(const Movie& movie, bool withEditions) const;
    // "<movieinfo><movielist><movie>…</movie></movielist></movieinfo>" of one edition; exact adds the
    // marker of an exact match; with hitWithEdition (as exact) the hit ahead of the movie names the edition's
    // barcode and format.
    std::string details(const Movie& movie, const Edition* edition, bool exact, bool hitWithEdition = false) const;
    // A box set found exactly: one hit per movie of the set.
    std::string boxsetDetails(const Movie& set) const;
    // The reply to a search for a box set's barcode: one row that stands for the whole set.
    std::string boxsetHit(const Movie& set, const Edition& found) const;
    // exactHit: the hit inside carries the edition's list fields, as the reply to an exact search does.
    std::string movieElement(const Movie& movie, const Edition* edition, bool exactHit = false) const;
    std::string coverURL(const std::string& name) const { return baseURL_ + "/covers/" + name; }

private:
    void build();
    void drawCovers();

    std::string baseURL_;
    std::vector<Movie> movies_;
    std::map<std::string, Cover> covers_;
};

}  // namespace trovex::standin
