// error, display, From in that order
//   #[error("io")] struct E(#[from] io::Error);
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . 0 . as_dyn_error ( ) ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for E { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated ) ] let Self ( _0 ) = self ; __formatter . write_str ( "io" ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : convert : : From < io : : Error > for E { # [ allow ( deprecated ) ] fn from ( source : io : : Error ) - > Self { E { 0 : source , } } }

// an optional from field with a backtrace beside it
//   struct E { #[from] cause: Option<io::Error>, trace: Backtrace }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_ref ( ) ? . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; if let : : core : : option : : Option : : Some ( source ) = & self . cause { source . mishapkit_provide ( request ) ; } request . provide_ref : : < std : : backtrace : : Backtrace > ( & self . trace ) ; } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : convert : : From < io : : Error > for E { # [ allow ( deprecated ) ] fn from ( source : io : : Error ) - > Self { E { cause : : : core : : option : : Option : : Some ( source ) , trace : : : core : : convert : : From : : from ( std : : backtrace : : Backtrace : : capture ( ) ) , } } }

// the from field is its own backtrace: not initialised twice
//   struct E { #[from] #[backtrace] inner: Inner }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . inner . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; self . inner . mishapkit_provide ( request ) ; } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : convert : : From < Inner > for E { # [ allow ( deprecated ) ] fn from ( source : Inner ) - > Self { E { inner : source , } } }

// a generic struct: From carries the own where clause only
//   struct E<T> where T: Clone { #[from] cause: T }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : Clone , T : std : : error : : Error + 'static , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : convert : : From < T > for E < T > where T : Clone { # [ allow ( deprecated ) ] fn from ( source : T ) - > Self { E { cause : source , } } }
