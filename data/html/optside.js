// The side menu of an options frameset: loads the settings page of one type
// into the frameset's body frame. The frameset holds sCGIUrl, sExt, bAdmin
// and bDefaults; the kind of default settings comes from the body frame's
// first address.
function Show( sType )
{
    var p = parent;
    var oBody = p.document.getElementsByName( 'optBody' )[0];
    var aKind = /defaults=(\d+)/.exec( oBody ? oBody.src : '' );
    var sUrl = p.sCGIUrl + ( p.bDefaults ? 'vsadmin.' : 'vscgi.' ) + p.sExt +
        '?base=options&action=doedit&type=' + sType + '&admin=' + p.bAdmin +
        '&defaults=' + ( p.bDefaults && aKind ? aKind[1] : 0 );
    p.optBody.location = sUrl;
    if ( p.SetHelp )
        p.SetHelp( sType );
    return false;
}
