// placeholder so the library has a source until the presentation routines land.
namespace present {}
