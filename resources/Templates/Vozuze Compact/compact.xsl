<?xml version="1.0" encoding="UTF-8"?>
<!-- Vozuze Compact: a short preview of a movie (cover, title, year, formats, genres, director, cast, plot), or
     of a box set (the set as one movie, then the titles of its movies). Plain HTML 4 with a table for layout. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>

<xsl:template match="/">
  <html>
  <head>
    <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
    <link rel="stylesheet" type="text/css" href="{movieinfo/metadata/stylesheet}"/>
  </head>
  <body>
    <xsl:choose>
      <xsl:when test="movieinfo/boxset"><xsl:apply-templates select="movieinfo/boxset"/></xsl:when>
      <xsl:otherwise><xsl:apply-templates select="movieinfo/movielist/movie[1]"/></xsl:otherwise>
    </xsl:choose>
  </body>
  </html>
</xsl:template>

<xsl:template match="*" mode="list">
  <xsl:if test="position() &gt; 1">, </xsl:if>
  <xsl:if test="string(templateimage) != ''"><img src="{templateimage}" height="12"/><xsl:text> </xsl:text></xsl:if>
  <xsl:value-of select="displayname"/>
</xsl:template>

<!-- Text with its "<br>" breaks shown as breaks. Each call halves the text at the first break past its middle (or at
     the middle when none follows), so that the depth of calls grows with the logarithm of the text's length, never
     with its number of lines: a text of any length shows. -->
<xsl:template name="lines">
  <xsl:param name="text"/>
  <xsl:variable name="middle" select="floor(string-length($text) div 2)"/>
  <!-- A break ending past the middle begins at most three characters before it. -->
  <xsl:variable name="tail" select="substring($text, $middle - 2)"/>
  <xsl:choose>
    <xsl:when test="not(contains($text, '&lt;br&gt;'))"><xsl:value-of select="$text"/></xsl:when>
    <xsl:when test="contains($tail, '&lt;br&gt;')">
      <xsl:call-template name="lines">
        <xsl:with-param name="text" select="concat(substring($text, 1, $middle - 3), substring-before($tail, '&lt;br&gt;'))"/>
      </xsl:call-template>
      <br/>
      <xsl:call-template name="lines"><xsl:with-param name="text" select="substring-after($tail, '&lt;br&gt;')"/></xsl:call-template>
    </xsl:when>
    <xsl:otherwise>
      <xsl:call-template name="lines"><xsl:with-param name="text" select="substring($text, 1, $middle)"/></xsl:call-template>
      <xsl:value-of select="substring($text, $middle + 1)"/>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template match="boxset">
  <xsl:choose>
    <xsl:when test="boxsetmovie"><xsl:apply-templates select="boxsetmovie[1]"/></xsl:when>
    <xsl:otherwise><h1><xsl:value-of select="title"/></h1></xsl:otherwise>
  </xsl:choose>
  <xsl:variable name="movies" select="/movieinfo/movielist/movie"/>
  <xsl:if test="$movies">
    <p class="muted">Box set of <xsl:value-of select="count($movies)"/> movie<xsl:if test="count($movies) != 1">s</xsl:if>:</p>
    <ul class="boxset">
      <xsl:for-each select="$movies">
        <li><xsl:value-of select="title"/><xsl:if test="string(releasedate/year/displayname) != ''"> (<xsl:value-of select="releasedate/year/displayname"/>)</xsl:if></li>
      </xsl:for-each>
    </ul>
  </xsl:if>
</xsl:template>

<xsl:template match="movie|boxsetmovie">
  <xsl:variable name="cover">
    <xsl:choose>
      <xsl:when test="string(coverfront) != ''"><xsl:value-of select="coverfront"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="poster"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <table cellspacing="0" cellpadding="0" width="100%">
    <tr>
      <xsl:if test="$cover != ''">
        <td class="cover" valign="top" width="100"><a href="file:///front.html"><img src="{$cover}" width="90" border="0"/></a></td>
      </xsl:if>
      <td valign="top">
        <h1>
          <xsl:value-of select="title"/>
          <xsl:if test="string(titleextension) != ''"><xsl:text> </xsl:text><span class="extension"><xsl:value-of select="titleextension"/></span></xsl:if>
        </h1>
        <p class="muted">
          <!-- A dot only between parts that are there. -->
          <xsl:variable name="year" select="string(releasedate/year/displayname) != ''"/>
          <xsl:variable name="runtime" select="string(runtimeminutes) != ''"/>
          <xsl:value-of select="releasedate/year/displayname"/>
          <xsl:if test="$runtime"><xsl:if test="$year"> · </xsl:if><xsl:value-of select="runtimeminutes"/></xsl:if>
          <xsl:if test="string(mpaarating/displayname) != ''"><xsl:if test="$year or $runtime"> · </xsl:if><xsl:value-of select="mpaarating/displayname"/></xsl:if>
        </p>
        <xsl:if test="formats/format"><p><xsl:apply-templates select="formats/format" mode="list"/></p></xsl:if>
        <xsl:if test="genres/genre"><p class="muted"><xsl:apply-templates select="genres/genre" mode="list"/></p></xsl:if>
        <xsl:if test="crew/crewmember[roleid = 'dfDirector']">
          <p><xsl:value-of select="crew/crewmember[roleid = 'dfDirector'][1]/role"/>: <xsl:for-each select="crew/crewmember[roleid = 'dfDirector']"><xsl:if test="position() &gt; 1">, </xsl:if><xsl:value-of select="person/displayname"/></xsl:for-each></p>
        </xsl:if>
        <xsl:if test="cast/star">
          <p><xsl:for-each select="cast/star[position() &lt;= 5]"><xsl:if test="position() &gt; 1">, </xsl:if><xsl:value-of select="person/displayname"/></xsl:for-each></p>
        </xsl:if>
        <xsl:if test="string(upc) != ''"><p class="muted"><xsl:value-of select="upc"/></p></xsl:if>
      </td>
    </tr>
  </table>
  <xsl:if test="string(plot) != ''">
    <p class="plot"><xsl:call-template name="lines"><xsl:with-param name="text" select="plot"/></xsl:call-template></p>
  </xsl:if>
</xsl:template>

</xsl:stylesheet>
