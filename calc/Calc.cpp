// The calculation engine lives here.
