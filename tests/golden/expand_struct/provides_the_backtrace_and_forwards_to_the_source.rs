// a backtrace alone: no use line
//   struct E { trace: Backtrace }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { request . provide_ref : : < std : : backtrace : : Backtrace > ( & self . trace ) ; } }

// an optional backtrace
//   struct E { #[backtrace] trace: Option<Backtrace> }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { if let : : core : : option : : Option : : Some ( backtrace ) = & self . trace { request . provide_ref : : < std : : backtrace : : Backtrace > ( backtrace ) ; } } }

// a source and a backtrace: the source first
//   struct E { #[source] inner: Inner, trace: Backtrace }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . inner . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; self . inner . mishapkit_provide ( request ) ; request . provide_ref : : < std : : backtrace : : Backtrace > ( & self . trace ) ; } }

// optional source and optional backtrace
//   struct E { #[source] inner: Option<Inner>, #[backtrace] trace: Option<Backtrace> }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . inner . as_ref ( ) ? . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; if let : : core : : option : : Option : : Some ( source ) = & self . inner { source . mishapkit_provide ( request ) ; } if let : : core : : option : : Option : : Some ( backtrace ) = & self . trace { request . provide_ref : : < std : : backtrace : : Backtrace > ( backtrace ) ; } } }

// one field both source and backtrace: forwarding only
//   struct E { #[source] #[backtrace] inner: Inner }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . inner . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; self . inner . mishapkit_provide ( request ) ; } }

// positional fields
//   struct E(#[source] Inner, Backtrace);
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . 0 . as_dyn_error ( ) ) } fn provide < '_request > ( & '_request self , request : & mut std : : error : : Request < '_request > ) { use mishapkit : : __private : : MishapkitProvide as _ ; self . 0 . mishapkit_provide ( request ) ; request . provide_ref : : < std : : backtrace : : Backtrace > ( & self . 1 ) ; } }
