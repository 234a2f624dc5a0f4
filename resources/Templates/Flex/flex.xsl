<?xml version="1.0" encoding="UTF-8"?>
<!-- Flex: the details page of a movie. Plain HTML 4 with tables for layout, so that a rich-text view shows it
     as it is meant; links use the pane's command addresses. Field captions come from the document's field
     metadata, so the user's own captions show. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>

<xsl:variable name="meta" select="/movieinfo/moviemetadata/field"/>
<xsl:variable name="texts" select="/movieinfo/localizedtemplatetexts/field"/>

<xsl:template match="/">
  <xsl:apply-templates select="movieinfo"/>
</xsl:template>

<xsl:template match="movieinfo">
  <html>
  <head>
    <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
    <link rel="stylesheet" type="text/css" href="{metadata/stylesheet}"/>
  </head>
  <body>
    <xsl:apply-templates select="movielist/movie[1]"/>
  </body>
  </html>
</xsl:template>

<!-- A caption: the user's caption of the field, else the default. -->
<xsl:template name="label">
  <xsl:param name="id"/>
  <xsl:param name="default"/>
  <xsl:variable name="caption" select="string($meta[@id = $id][last()]/@label)"/>
  <xsl:choose>
    <xsl:when test="$caption != ''"><xsl:value-of select="$caption"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="$default"/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- A section heading from the localized texts. -->
<xsl:template name="heading">
  <xsl:param name="id"/>
  <xsl:param name="default"/>
  <xsl:variable name="text" select="string($texts[@id = $id]/@label)"/>
  <h2>
    <xsl:choose>
      <xsl:when test="$text != ''"><xsl:value-of select="$text"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$default"/></xsl:otherwise>
    </xsl:choose>
  </h2>
</xsl:template>

<!-- One row of a field table, left out when the value is empty. -->
<xsl:template name="row">
  <xsl:param name="id"/>
  <xsl:param name="default"/>
  <xsl:param name="value"/>
  <xsl:if test="normalize-space($value) != ''">
    <tr>
      <td class="label" valign="top">
        <xsl:call-template name="label">
          <xsl:with-param name="id" select="$id"/>
          <xsl:with-param name="default" select="$default"/>
        </xsl:call-template>
      </td>
      <td class="value" valign="top"><xsl:copy-of select="$value"/></td>
    </tr>
  </xsl:if>
</xsl:template>

<!-- Text with its line breaks ("<br>" or new lines) shown as breaks; nothing else of it is read as markup. Each call
     halves the text at the first break past its middle (or at the middle when none follows), so that the depth of
     calls grows with the logarithm of the text's length, never with its number of lines: a text of any length
     shows. -->
<xsl:template name="lines">
  <xsl:param name="text"/>
  <xsl:variable name="middle" select="floor(string-length($text) div 2)"/>
  <!-- A break ending past the middle begins at most three characters before it. -->
  <xsl:variable name="tail" select="substring($text, $middle - 2)"/>
  <xsl:choose>
    <xsl:when test="not(contains($text, '&lt;br&gt;'))">
      <xsl:call-template name="newlines"><xsl:with-param name="text" select="$text"/></xsl:call-template>
    </xsl:when>
    <xsl:when test="contains($tail, '&lt;br&gt;')">
      <xsl:call-template name="lines">
        <xsl:with-param name="text" select="concat(substring($text, 1, $middle - 3), substring-before($tail, '&lt;br&gt;'))"/>
      </xsl:call-template>
      <br/>
      <xsl:call-template name="lines">
        <xsl:with-param name="text" select="substring-after($tail, '&lt;br&gt;')"/>
      </xsl:call-template>
    </xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="lines"><xsl:with-param name="text" select="substring($text, 1, $middle)"/></xsl:call-template>
      <xsl:call-template name="newlines"><xsl:with-param name="text" select="substring($text, $middle + 1)"/></xsl:call-template>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template name="newlines">
  <xsl:param name="text"/>
  <xsl:variable name="middle" select="floor(string-length($text) div 2)"/>
  <xsl:variable name="tail" select="substring($text, $middle + 1)"/>
  <xsl:choose>
    <xsl:when test="not(contains($text, '&#10;'))"><xsl:value-of select="$text"/></xsl:when>
    <xsl:when test="contains($tail, '&#10;')">
      <xsl:call-template name="newlines">
        <xsl:with-param name="text" select="concat(substring($text, 1, $middle), substring-before($tail, '&#10;'))"/>
      </xsl:call-template>
      <br/>
      <xsl:call-template name="newlines"><xsl:with-param name="text" select="substring-after($tail, '&#10;')"/></xsl:call-template>
    </xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="newlines"><xsl:with-param name="text" select="substring($text, 1, $middle)"/></xsl:call-template>
      <xsl:value-of select="$tail"/>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- A file as a link names it. A "file://" address (the form a name that is not UTF-8 comes in, every byte of it
     percent-escaped) gives its path as it stands, so the click gives those bytes back; a plain path goes through
     link-path. -->
<xsl:template name="link-address">
  <xsl:param name="text"/>
  <xsl:choose>
    <xsl:when test="starts-with($text, 'file://localhost/')">
      <xsl:value-of select="substring-after($text, 'file://localhost')"/>
    </xsl:when>
    <xsl:when test="starts-with($text, 'file:///')"><xsl:value-of select="substring-after($text, 'file://')"/></xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="link-path"><xsl:with-param name="text" select="$text"/></xsl:call-template>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- A file's path as a link names it: "%", "+", "?" and "#" escaped, so that the click gives the path back whole
     (spaces and letters beyond ASCII are escaped as the page is written). The path is halved until each part holds
     none of them or is the one character, so that no path is too long to show. -->
<xsl:template name="link-path">
  <xsl:param name="text"/>
  <xsl:variable name="middle" select="floor(string-length($text) div 2)"/>
  <xsl:choose>
    <xsl:when test="not(contains($text, '%') or contains($text, '+') or contains($text, '?') or contains($text, '#'))">
      <xsl:value-of select="$text"/>
    </xsl:when>
    <xsl:when test="$text = '%'">%25</xsl:when>
    <xsl:when test="$text = '+'">%2B</xsl:when>
    <xsl:when test="$text = '?'">%3F</xsl:when>
    <xsl:when test="$text = '#'">%23</xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="link-path"><xsl:with-param name="text" select="substring($text, 1, $middle)"/></xsl:call-template>
      <xsl:call-template name="link-path"><xsl:with-param name="text" select="substring($text, $middle + 1)"/></xsl:call-template>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- A list of pick-list values, each with its icon when it has one. -->
<xsl:template match="*" mode="list">
  <xsl:if test="position() &gt; 1">, </xsl:if>
  <xsl:if test="string(templateimage) != ''">
    <img src="{templateimage}" height="14"/><xsl:text> </xsl:text>
  </xsl:if>
  <xsl:value-of select="displayname"/>
</xsl:template>

<xsl:template name="yesno">
  <xsl:param name="node"/>
  <xsl:choose>
    <xsl:when test="$node/@boolvalue = '1'">Yes</xsl:when>
    <xsl:otherwise>No</xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- The movie ====================================================================================== -->

<xsl:template match="movie">
  <xsl:variable name="cover">
    <xsl:choose>
      <xsl:when test="string(coverfront) != ''"><xsl:value-of select="coverfront"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="poster"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <table class="header" width="100%" cellspacing="0" cellpadding="0">
    <tr>
      <td class="cover" valign="top" width="170">
        <xsl:choose>
          <xsl:when test="$cover != ''">
            <a href="{$cover}"><img src="{$cover}" width="160"/></a>
          </xsl:when>
          <xsl:otherwise>
            <a class="action" href="http://searchcover.html/">Find Cover Image</a>
          </xsl:otherwise>
        </xsl:choose>
      </td>
      <td valign="top">
        <h1>
          <xsl:value-of select="title"/>
          <xsl:if test="string(titleextension) != ''">
            <xsl:text> </xsl:text><span class="extension"><xsl:value-of select="titleextension"/></span>
          </xsl:if>
        </h1>
        <p class="subtitle">
          <!-- A dot only between parts that are there. -->
          <xsl:variable name="original" select="string(originaltitle) != ''"/>
          <xsl:variable name="year" select="string(releasedate/year/displayname) != ''"/>
          <xsl:variable name="runtime" select="string(runtimeminutes) != ''"/>
          <xsl:if test="$original"><xsl:value-of select="originaltitle"/></xsl:if>
          <xsl:if test="$year"><xsl:if test="$original"> · </xsl:if><xsl:value-of select="releasedate/year/displayname"/></xsl:if>
          <xsl:if test="$runtime"><xsl:if test="$original or $year"> · </xsl:if><xsl:value-of select="runtimeminutes"/></xsl:if>
          <xsl:if test="string(mpaarating/displayname) != ''"><xsl:if test="$original or $year or $runtime"> · </xsl:if><xsl:apply-templates select="mpaarating" mode="list"/></xsl:if>
        </p>
        <xsl:if test="formats/format">
          <p><xsl:apply-templates select="formats/format" mode="list"/></p>
        </xsl:if>
        <xsl:if test="genres/genre">
          <p class="muted"><xsl:apply-templates select="genres/genre" mode="list"/></p>
        </xsl:if>
        <p>
          <a class="rating" href="http://editrating.html/">
            <!-- The rating runs from 0 to 10 in half stars, as in the list. -->
            <xsl:variable name="rating" select="number(concat('0', myrating))"/>
            <xsl:variable name="level" select="($rating &gt; 10) * 10 + ($rating &lt;= 10) * floor($rating)"/>
            <xsl:value-of select="substring('★★★★★', 1, floor($level div 2))"/>
            <!-- A half star as "½": the half-star symbols are missing from the common fonts. -->
            <xsl:if test="$level mod 2 = 1">½</xsl:if>
            <xsl:value-of select="substring('☆☆☆☆☆', 1, 5 - ceiling($level div 2))"/>
          </a>
          <xsl:text>&#160;&#160;&#160;</xsl:text>
          <span class="muted">
            <xsl:call-template name="label">
              <xsl:with-param name="id" select="'dfSeenIt'"/>
              <xsl:with-param name="default" select="'Seen It'"/>
            </xsl:call-template>
            <xsl:text>:</xsl:text>
          </span>
          <xsl:text> </xsl:text>
          <a href="http://changeseen.html/"><xsl:call-template name="yesno"><xsl:with-param name="node" select="seenit"/></xsl:call-template></a>
          <xsl:if test="links/link[urltype = 'Movie']">
            <xsl:text>&#160;&#160;&#160;</xsl:text><a class="action" href="http://playall.html/">Play</a>
          </xsl:if>
        </p>
        <xsl:if test="string(imdburl) != '' or string(tmdburl) != ''">
          <p>
            <xsl:if test="string(imdburl) != ''">
              <a href="{imdburl}">IMDb <xsl:value-of select="imdbnum"/></a>
              <xsl:if test="string(imdbrating) != ''">
                <span class="muted"><xsl:text> </xsl:text><xsl:value-of select="imdbrating"/>
                  <xsl:if test="string(imdbvotes) != ''"> (<xsl:value-of select="imdbvotes"/>)</xsl:if></span>
              </xsl:if>
              <xsl:text>&#160;&#160;&#160;</xsl:text>
            </xsl:if>
            <xsl:if test="string(tmdburl) != ''"><a href="{tmdburl}">TMDb <xsl:value-of select="tmdbid"/></a></xsl:if>
          </p>
        </xsl:if>
      </td>
    </tr>
  </table>

  <xsl:if test="string(plot) != ''">
    <p class="plot"><xsl:call-template name="lines"><xsl:with-param name="text" select="plot"/></xsl:call-template></p>
  </xsl:if>

  <xsl:call-template name="heading">
    <xsl:with-param name="id" select="'ttMovieDetails'"/>
    <xsl:with-param name="default" select="'Movie Details'"/>
  </xsl:call-template>
  <table cellspacing="0" cellpadding="0">
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfTitleSort'"/><xsl:with-param name="default" select="'Sort Title'"/><xsl:with-param name="value" select="string(titlesort)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSeries'"/><xsl:with-param name="default" select="'Series'"/><xsl:with-param name="value" select="string(series/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfIsTVSeries'"/><xsl:with-param name="default" select="'Is TV Series'"/><xsl:with-param name="value" select="string(istvseries)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfReleaseDate'"/><xsl:with-param name="default" select="'Movie Release Date'"/><xsl:with-param name="value" select="string(releasedate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfRunningTime'"/><xsl:with-param name="default" select="'Running Time'"/><xsl:with-param name="value" select="string(runtimeminutes)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfAudienceRating'"/><xsl:with-param name="default" select="'Audience Rating'"/><xsl:with-param name="value"><xsl:apply-templates select="mpaarating" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfGenre'"/><xsl:with-param name="default" select="'Genre'"/><xsl:with-param name="value"><xsl:apply-templates select="genres/genre" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfCountry'"/><xsl:with-param name="default" select="'Country'"/><xsl:with-param name="value"><xsl:apply-templates select="country" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLanguage'"/><xsl:with-param name="default" select="'Language'"/><xsl:with-param name="value"><xsl:apply-templates select="language" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfStudio'"/><xsl:with-param name="default" select="'Studio'"/><xsl:with-param name="value"><xsl:apply-templates select="studios/studio" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfColor'"/><xsl:with-param name="default" select="'Color'"/><xsl:with-param name="value" select="string(color)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfPlotLanguage'"/><xsl:with-param name="default" select="'Plot Language'"/><xsl:with-param name="value"><xsl:apply-templates select="plotlanguage" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfIMDBRating'"/><xsl:with-param name="default" select="'IMDb Rating'"/><xsl:with-param name="value" select="string(imdbrating)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfIMDBVotes'"/><xsl:with-param name="default" select="'IMDb Votes'"/><xsl:with-param name="value" select="string(imdbvotes)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfBPMovieID'"/><xsl:with-param name="default" select="'Movie ID'"/><xsl:with-param name="value" select="string(bpmovieid)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfBPMediaID'"/><xsl:with-param name="default" select="'Media ID'"/><xsl:with-param name="value" select="string(bpmediaid)"/></xsl:call-template>
  </table>

  <xsl:if test="crew/crewmember">
    <xsl:call-template name="heading">
      <xsl:with-param name="id" select="'ttCrew'"/>
      <xsl:with-param name="default" select="'Crew'"/>
    </xsl:call-template>
    <table cellspacing="0" cellpadding="0">
      <xsl:apply-templates select="crew/crewmember"/>
    </table>
  </xsl:if>

  <xsl:if test="cast/star">
    <xsl:call-template name="heading">
      <xsl:with-param name="id" select="'ttCast'"/>
      <xsl:with-param name="default" select="'Cast'"/>
    </xsl:call-template>
    <table cellspacing="0" cellpadding="0">
      <xsl:apply-templates select="cast/star"/>
    </table>
  </xsl:if>

  <!-- The one disc every movie has says nothing of its own: the block is for series and sets of discs. -->
  <xsl:if test="discs/disc/episodes/episode or count(discs/disc) &gt; 1">
    <!-- Discs without episodes are headed as what they are. -->
    <xsl:choose>
      <xsl:when test="discs/disc/episodes/episode">
        <xsl:call-template name="heading">
          <xsl:with-param name="id" select="'ttEpisodeDetails'"/>
          <xsl:with-param name="default" select="'Episodes'"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="heading">
          <xsl:with-param name="id" select="'ttDiscDetails'"/>
          <xsl:with-param name="default" select="'Discs'"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
    <table width="100%" cellspacing="0" cellpadding="0">
      <xsl:apply-templates select="discs/disc"/>
    </table>
  </xsl:if>

  <xsl:call-template name="heading">
    <xsl:with-param name="id" select="'ttProductDetails'"/>
    <xsl:with-param name="default" select="'Edition Details'"/>
  </xsl:call-template>
  <table cellspacing="0" cellpadding="0">
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfFormat'"/><xsl:with-param name="default" select="'Format'"/><xsl:with-param name="value"><xsl:apply-templates select="formats/format" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfEdition'"/><xsl:with-param name="default" select="'Edition'"/><xsl:with-param name="value" select="string(edition/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfDVDReleaseDate'"/><xsl:with-param name="default" select="'Release Date'"/><xsl:with-param name="value" select="string(dvdreleasedate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfUPC'"/><xsl:with-param name="default" select="'Barcode'"/><xsl:with-param name="value" select="string(upc)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfRegion'"/><xsl:with-param name="default" select="'Region'"/><xsl:with-param name="value"><xsl:apply-templates select="regions/region" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfDistributor'"/><xsl:with-param name="default" select="'Distributor'"/><xsl:with-param name="value" select="string(distributor/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfPackage'"/><xsl:with-param name="default" select="'Packaging'"/><xsl:with-param name="value" select="string(package/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfAudio'"/><xsl:with-param name="default" select="'Audio Tracks'"/><xsl:with-param name="value"><xsl:apply-templates select="audios/audio" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSubtitles'"/><xsl:with-param name="default" select="'Subtitles'"/><xsl:with-param name="value"><xsl:apply-templates select="subtitles/subtitle" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfRatio'"/><xsl:with-param name="default" select="'Screen Ratio'"/><xsl:with-param name="value"><xsl:apply-templates select="ratios/ratio" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfFeatures'"/><xsl:with-param name="default" select="'Features'"/><xsl:with-param name="value"><xsl:apply-templates select="features/feature" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfExtras'"/><xsl:with-param name="default" select="'Extras'"/><xsl:with-param name="value"><xsl:apply-templates select="extras/extra" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfExtraFeatures'"/><xsl:with-param name="default" select="'Extra Features'"/><xsl:with-param name="value"><xsl:call-template name="lines"><xsl:with-param name="text" select="extrafeatures"/></xsl:call-template></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLayers'"/><xsl:with-param name="default" select="'Layers'"/><xsl:with-param name="value" select="string(layers)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfChapters'"/><xsl:with-param name="default" select="'Chapters'"/><xsl:with-param name="value" select="string(chapters)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfNrItems'"/><xsl:with-param name="default" select="'No. of Discs'"/><xsl:with-param name="value" select="string(nritems)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfNrEpisodes'"/><xsl:with-param name="default" select="'No. of Episodes'"/><xsl:with-param name="value" select="string(episodecount)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfTapeLabel'"/><xsl:with-param name="default" select="'Tape Label'"/><xsl:with-param name="value" select="string(tapelabel/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfTapeSpeed'"/><xsl:with-param name="default" select="'Tape Speed'"/><xsl:with-param name="value" select="string(tapespeed)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfStartPos'"/><xsl:with-param name="default" select="'Starting Position'"/><xsl:with-param name="value" select="string(startpos)"/></xsl:call-template>
  </table>

  <xsl:if test="boxset">
    <h2>
      <xsl:call-template name="label">
        <xsl:with-param name="id" select="'dfBoxSet'"/>
        <xsl:with-param name="default" select="'Box Set'"/>
      </xsl:call-template>
    </h2>
    <p>
      <xsl:value-of select="boxset/displayname"/>
      <xsl:if test="string(boxsetrank) != ''"><span class="muted"> (#<xsl:value-of select="boxsetrank"/>)</span></xsl:if>
      <xsl:text>&#160;&#160;&#160;</xsl:text><a class="action" href="http://boxsetchangeorder.html/">Change Order</a>
    </p>
    <xsl:for-each select="boxset/boxsetmovies/boxsetmovie">
      <p>
        <xsl:value-of select="rank"/>. <a href="http://boxsetmovie_{id}"><xsl:value-of select="title"/></a>
        <xsl:if test="string(releaseyear) != ''"><span class="muted"> (<xsl:value-of select="releaseyear"/>)</span></xsl:if>
      </p>
    </xsl:for-each>
  </xsl:if>

  <xsl:call-template name="heading">
    <xsl:with-param name="id" select="'ttPersonalDetails'"/>
    <xsl:with-param name="default" select="'Personal Details'"/>
  </xsl:call-template>
  <table cellspacing="0" cellpadding="0">
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfCollectionStatus'"/><xsl:with-param name="default" select="'Collection Status'"/><xsl:with-param name="value" select="string(collectionstatus)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfCollection'"/><xsl:with-param name="default" select="'Collection'"/><xsl:with-param name="value" select="string(collection/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfIndex'"/><xsl:with-param name="default" select="'Index'"/><xsl:with-param name="value" select="string(index)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfMyRating'"/><xsl:with-param name="default" select="'My Rating'"/><xsl:with-param name="value"><a href="http://editrating.html/"><xsl:value-of select="number(concat('0', myrating))"/></a></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSeenIt'"/><xsl:with-param name="default" select="'Seen It'"/><xsl:with-param name="value"><a href="http://changeseen.html/"><xsl:call-template name="yesno"><xsl:with-param name="node" select="seenit"/></xsl:call-template></a></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSeenWhen'"/><xsl:with-param name="default" select="'Viewing Date'"/><xsl:with-param name="value" select="string(viewingdate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSeenWhere'"/><xsl:with-param name="default" select="'Seen Where'"/><xsl:with-param name="value" select="string(seenwhere)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfPurchaseDate'"/><xsl:with-param name="default" select="'Purchase Date'"/><xsl:with-param name="value" select="string(purchasedate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfPurchasePrice'"/><xsl:with-param name="default" select="'Purchase Price'"/><xsl:with-param name="value" select="string(purchaseprice)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfStore'"/><xsl:with-param name="default" select="'Store'"/><xsl:with-param name="value" select="string(store/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfCurrentValue'"/><xsl:with-param name="default" select="'Current Value'"/><xsl:with-param name="value" select="string(currentvalue)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfCondition'"/><xsl:with-param name="default" select="'Condition'"/><xsl:with-param name="value" select="string(condition/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfOwner'"/><xsl:with-param name="default" select="'Owner'"/><xsl:with-param name="value" select="string(owner/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLocation'"/><xsl:with-param name="default" select="'Location'"/><xsl:with-param name="value" select="string(location/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfStorageDevice'"/><xsl:with-param name="default" select="'Storage Device'"/><xsl:with-param name="value" select="string(storagedevice/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfStorageSlot'"/><xsl:with-param name="default" select="'Slot'"/><xsl:with-param name="value" select="string(storageslot)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfQuantity'"/><xsl:with-param name="default" select="'Quantity'"/><xsl:with-param name="value" select="string(quantity)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfTags'"/><xsl:with-param name="default" select="'Tags'"/><xsl:with-param name="value"><xsl:apply-templates select="tags/tag" mode="list"/></xsl:with-param></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLoaner'"/><xsl:with-param name="default" select="'Loaned To'"/><xsl:with-param name="value" select="string(loan/loanedto/displayname)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLoanDate'"/><xsl:with-param name="default" select="'Loan Date'"/><xsl:with-param name="value" select="string(loan/loandate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfDueDate'"/><xsl:with-param name="default" select="'Due Date'"/><xsl:with-param name="value" select="string(loan/duedate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfSubmissionDate'"/><xsl:with-param name="default" select="'Last Submission Date'"/><xsl:with-param name="value" select="string(submissiondate/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfLastModified'"/><xsl:with-param name="default" select="'Last Modified'"/><xsl:with-param name="value" select="string(lastmodified/date)"/></xsl:call-template>
    <xsl:call-template name="row"><xsl:with-param name="id" select="'dfNotes'"/><xsl:with-param name="default" select="'Notes'"/><xsl:with-param name="value"><xsl:call-template name="lines"><xsl:with-param name="text" select="notes"/></xsl:call-template></xsl:with-param></xsl:call-template>
  </table>

  <!-- A checkbox list holds its chosen values in values/value, every other kind its one value in value. -->
  <xsl:if test="userdefinedvalues/userdefinedvalue[string(value) != '' or values/value[string(.) != '']]">
    <xsl:call-template name="heading">
      <xsl:with-param name="id" select="'ttUserDefined'"/>
      <xsl:with-param name="default" select="'User Defined'"/>
    </xsl:call-template>
    <table cellspacing="0" cellpadding="0">
      <xsl:for-each select="userdefinedvalues/userdefinedvalue[string(value) != '' or values/value[string(.) != '']]">
        <tr>
          <td class="label" valign="top"><xsl:value-of select="userdefinedfield/label"/></td>
          <td class="value" valign="top">
            <xsl:choose>
              <xsl:when test="values/value[string(.) != '']">
                <xsl:for-each select="values/value[string(.) != '']">
                  <xsl:if test="position() &gt; 1">, </xsl:if>
                  <xsl:value-of select="."/>
                </xsl:for-each>
              </xsl:when>
              <xsl:otherwise><xsl:value-of select="value"/></xsl:otherwise>
            </xsl:choose>
          </td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:if>

  <xsl:if test="links/link">
    <h2>Links</h2>
    <table cellspacing="0" cellpadding="0">
      <xsl:apply-templates select="links/link"/>
    </table>
  </xsl:if>
</xsl:template>

<!-- Credits, discs, episodes, links ================================================================ -->

<xsl:template name="person">
  <xsl:param name="person"/>
  <xsl:choose>
    <xsl:when test="string($person/templateimage) != ''">
      <a href="http://personimage.html/#file://{$person/templateimage}"><img src="{$person/templateimage}" height="40"/></a>
    </xsl:when>
    <xsl:otherwise><xsl:text> </xsl:text></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template match="crewmember">
  <tr>
    <td class="cell" valign="middle"><xsl:call-template name="person"><xsl:with-param name="person" select="person"/></xsl:call-template></td>
    <td class="label" valign="middle"><xsl:value-of select="role"/></td>
    <td class="value" valign="middle"><xsl:value-of select="person/displayname"/></td>
  </tr>
</xsl:template>

<xsl:template match="star">
  <tr>
    <td class="cell" valign="middle"><xsl:call-template name="person"><xsl:with-param name="person" select="person"/></xsl:call-template></td>
    <td class="cell" valign="middle"><xsl:value-of select="person/displayname"/></td>
    <td class="cell character" valign="middle"><xsl:value-of select="character"/></td>
  </tr>
</xsl:template>

<xsl:template match="disc">
  <tr class="disc">
    <td colspan="5">
      <xsl:value-of select="title"/>
      <xsl:if test="string(format/displayname) != ''"><xsl:text>  </xsl:text><xsl:apply-templates select="format" mode="list"/></xsl:if>
      <xsl:if test="features/feature"> · <xsl:apply-templates select="features/feature" mode="list"/></xsl:if>
      <xsl:if test="string(storagedevice/displayname) != ''"> · <xsl:value-of select="storagedevice/displayname"/></xsl:if>
      <xsl:if test="string(storageslot) != ''"> · <xsl:value-of select="storageslot"/></xsl:if>
    </td>
  </tr>
  <xsl:if test="string(extrafeatures) != ''">
    <tr><td colspan="5" class="cell muted"><xsl:call-template name="lines"><xsl:with-param name="text" select="extrafeatures"/></xsl:call-template></td></tr>
  </xsl:if>
  <xsl:apply-templates select="episodes/episode"/>
</xsl:template>

<xsl:template match="episode">
  <tr>
    <td class="cell" valign="top"><xsl:value-of select="sequencenumber"/></td>
    <td class="cell" valign="top">
      <xsl:value-of select="title"/>
      <xsl:if test="string(firstairdate/date) != ''"><span class="muted"> · <xsl:value-of select="firstairdate/date"/></span></xsl:if>
      <xsl:if test="string(runtimeminutes) != ''"><span class="muted"> · <xsl:value-of select="runtimeminutes"/></span></xsl:if>
      <xsl:if test="string(plot) != ''">
        <br/><span class="muted"><xsl:call-template name="lines"><xsl:with-param name="text" select="plot"/></xsl:call-template></span>
      </xsl:if>
      <xsl:if test="crew/crewmember or cast/star">
        <br/><span class="muted">
          <xsl:for-each select="crew/crewmember"><xsl:value-of select="role"/>: <xsl:value-of select="person/displayname"/>; </xsl:for-each>
          <xsl:for-each select="cast/star"><xsl:value-of select="person/displayname"/><xsl:if test="string(character) != ''"> (<xsl:value-of select="character"/>)</xsl:if><xsl:if test="position() != last()">, </xsl:if></xsl:for-each>
        </span>
      </xsl:if>
    </td>
    <td class="cell" valign="top">
      <xsl:if test="string(image) != ''"><a href="http://episode.html/#{image}">Image</a></xsl:if>
    </td>
    <td class="cell" valign="top">
      <xsl:if test="string(movielink) != ''">
        <a>
          <xsl:attribute name="href">
            <xsl:text>http://playepisode_</xsl:text>
            <xsl:call-template name="link-address"><xsl:with-param name="text" select="string(movielink)"/></xsl:call-template>
            <xsl:text>.html</xsl:text>
          </xsl:attribute>
          <xsl:text>Play</xsl:text>
        </a>
      </xsl:if>
    </td>
    <td class="cell" valign="top">
      <a href="http://changeseenepisode_{sequencenumber}">
        <xsl:choose>
          <xsl:when test="seenit/@boolvalue = '1'">Seen</xsl:when>
          <xsl:otherwise>Not seen</xsl:otherwise>
        </xsl:choose>
      </a>
      <xsl:if test="string(viewingdate/date) != ''"><span class="muted"> · <xsl:value-of select="viewingdate/date"/></span></xsl:if>
      <xsl:if test="string(seenwhere) != ''"><span class="muted"> · <xsl:value-of select="seenwhere"/></span></xsl:if>
    </td>
  </tr>
</xsl:template>

<xsl:template match="link">
  <tr>
    <td class="label" valign="top"><xsl:value-of select="urltype"/></td>
    <td class="value" valign="top">
      <xsl:choose>
        <xsl:when test="urltype = 'URL' or urltype = 'Trailer URL'">
          <a href="{url}"><xsl:value-of select="description"/></a>
        </xsl:when>
        <xsl:otherwise>
          <img width="16" height="16">
            <xsl:attribute name="src">
              <xsl:text>../icons/filetype-</xsl:text>
              <xsl:call-template name="file-kind">
                <xsl:with-param name="path" select="string(url)"/>
              </xsl:call-template>
              <xsl:text>.png</xsl:text>
            </xsl:attribute>
          </img>
          <xsl:text> </xsl:text>
          <a>
            <xsl:attribute name="href">
              <xsl:text>http://local_</xsl:text>
              <xsl:call-template name="link-address"><xsl:with-param name="text" select="string(url)"/></xsl:call-template>
            </xsl:attribute>
            <xsl:value-of select="description"/>
          </a>
        </xsl:otherwise>
      </xsl:choose>
    </td>
  </tr>
</xsl:template>

<!-- The kind of file a path names by its extension, as the program's own file icons go: movie, image, audio,
     text, archive, or document for any other. -->
<xsl:template name="file-kind">
  <xsl:param name="path"/>
  <xsl:variable name="name">
    <xsl:call-template name="last-part">
      <xsl:with-param name="text" select="$path"/>
      <xsl:with-param name="separator" select="'/'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="extension">
    <xsl:if test="contains(substring($name, 2), '.')">
      <xsl:call-template name="last-part">
        <xsl:with-param name="text" select="translate($name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
        <xsl:with-param name="separator" select="'.'"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:variable>
  <xsl:variable name="word" select="concat(' ', $extension, ' ')"/>
  <xsl:choose>
    <xsl:when test="$extension = ''">document</xsl:when>
    <xsl:when test="contains(' mp4 m4v mov avi mkv webm mpg mpeg wmv ts vob iso ', $word)">movie</xsl:when>
    <xsl:when test="contains(' jpg jpeg png gif tif tiff bmp webp heic ', $word)">image</xsl:when>
    <xsl:when test="contains(' mp3 m4a m4b wav flac ogg aac ', $word)">audio</xsl:when>
    <xsl:when test="contains(' pdf txt rtf xml html htm csv srt epub m3u pls ', $word)">text</xsl:when>
    <xsl:when test="contains(' zip tqbx ', $word)">archive</xsl:when>
    <xsl:otherwise>document</xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- What follows the last separator (a single character) of a text; the text when it holds none. The text is
     halved, so that no text is too long for it. -->
<xsl:template name="last-part">
  <xsl:param name="text"/>
  <xsl:param name="separator"/>
  <xsl:variable name="second" select="substring($text, floor(string-length($text) div 2) + 1)"/>
  <xsl:choose>
    <xsl:when test="not(contains($text, $separator))"><xsl:value-of select="$text"/></xsl:when>
    <xsl:when test="$text = $separator"/>
    <xsl:when test="contains($second, $separator)">
      <xsl:call-template name="last-part">
        <xsl:with-param name="text" select="$second"/>
        <xsl:with-param name="separator" select="$separator"/>
      </xsl:call-template>
    </xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="last-part">
        <xsl:with-param name="text" select="substring($text, 1, floor(string-length($text) div 2))"/>
        <xsl:with-param name="separator" select="$separator"/>
      </xsl:call-template>
      <xsl:value-of select="$second"/>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

</xsl:stylesheet>
